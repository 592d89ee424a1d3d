import { createHash } from "node:crypto";
import { readFile, readdir } from "node:fs/promises";
import path from "node:path";

// A capture folder as a road finds it on disk: the journal's lines, the
// manifest, and every asset file with its digest and PNG size; and the
// readers of files and bodies the roads share.

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
export type JsonObject = { [key: string]: Json };

export interface AssetFile {
  name: string;
  bytes: number;
  sha256: string;
  /** From the PNG header; null when the file is no PNG. */
  size: { width: number; height: number } | null;
}

export interface CaptureFolder {
  directory: string;
  entries: string[];
  journalText: string;
  journal: JsonObject[];
  manifestText: string;
  manifest: JsonObject;
  assets: AssetFile[];
}

const PNG_SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

export function sha256(bytes: Buffer): string {
  return createHash("sha256").update(bytes).digest("hex");
}

export async function sha256OfFile(file: string): Promise<string> {
  return sha256(await readFile(file));
}

export async function readJson<T = Record<string, unknown>>(file: string): Promise<T> {
  return JSON.parse(await readFile(file, "utf8")) as T;
}

function pngSize(bytes: Buffer): AssetFile["size"] {
  if (bytes.length < 24 || !bytes.subarray(0, 8).equals(PNG_SIGNATURE) || bytes.toString("latin1", 12, 16) !== "IHDR") return null;
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

export async function readCaptureFolder(directory: string): Promise<CaptureFolder> {
  const entries = (await readdir(directory)).sort();
  const journalText = await readFile(path.join(directory, "journal.jsonl"), "utf8");
  const manifestText = await readFile(path.join(directory, "manifest-v1.json"), "utf8");
  const names = (await readdir(path.join(directory, "assets"))).sort();
  const assets: AssetFile[] = [];
  for (const name of names) {
    const bytes = await readFile(path.join(directory, "assets", name));
    assets.push({ name, bytes: bytes.length, sha256: sha256(bytes), size: pngSize(bytes) });
  }
  return {
    directory,
    entries,
    journalText,
    journal: journalText.split("\n").filter((line) => line !== "").map((line) => JSON.parse(line) as JsonObject),
    manifestText,
    manifest: JSON.parse(manifestText) as JsonObject,
    assets,
  };
}

/** Every object in the value, nested ones too, has its keys in ascending byte order. */
export function keysAscending(value: unknown): boolean {
  if (Array.isArray(value)) return value.every(keysAscending);
  if (value === null || typeof value !== "object") return true;
  const keys = Object.keys(value);
  const sorted = [...keys].sort((a, b) => (Buffer.compare(Buffer.from(a), Buffer.from(b))));
  return keys.every((key, k) => key === sorted[k]) && Object.values(value).every(keysAscending);
}
