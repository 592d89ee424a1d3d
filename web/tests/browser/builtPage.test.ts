import { createHash } from "node:crypto";
import { mkdtemp, readFile, readdir, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { describe, expect, it } from "vitest";
import { DIST_DIR } from "./support/distServer";

// The built folder is what the desktop program embeds and serves under its
// content security policy; these checks hold it to what the program expects.

const WEB_DIR = path.resolve(DIST_DIR, "../web");

const read = (relative: string) => readFile(path.join(DIST_DIR, relative), "utf8");

async function builtFiles(dir: string): Promise<string[]> {
  const entries = await readdir(dir, { recursive: true, withFileTypes: true });
  return entries
    .filter((entry) => entry.isFile())
    .map((entry) => path.relative(dir, path.join(entry.parentPath, entry.name)).split(path.sep).join("/"))
    .sort();
}

async function stylesheet() {
  const html = await read("index.html");
  const href = /<link rel="stylesheet" crossorigin href="([^"]+)">/.exec(html)?.[1];
  if (href === undefined) throw new Error("no style sheet in the page");
  return { href, css: await read(href) };
}

function fontFaces(css: string) {
  return [...css.matchAll(/@font-face\{([^}]*)\}/g)].map(([, body = ""]) => ({
    family: /font-family:([^;]+)/.exec(body)?.[1]?.replaceAll('"', ""),
    weight: /font-weight:([^;]+)/.exec(body)?.[1],
    display: /font-display:([^;]+)/.exec(body)?.[1],
    src: /src:([^;]+)/.exec(body)?.[1] ?? "",
  }));
}

describe("built page", () => {
  it("is one page with one module script and one style sheet, and no inline code", async () => {
    const html = await read("index.html");
    const head = /<head>([\s\S]*)<\/head>/.exec(html)?.[1] ?? "";
    const headTags = [...head.matchAll(/<(meta|title|script|link)\b[^>]*>/g)].map(([tag]) => tag);
    expect(headTags).toEqual([
      '<meta charset="UTF-8" />',
      '<meta name="viewport" content="width=device-width, initial-scale=1.0" />',
      '<meta name="theme-color" content="#080c16" />',
      '<meta name="color-scheme" content="dark" />',
      "<title>",
      expect.stringMatching(/^<script type="module" crossorigin src="\/assets\/index-[\w-]{8}\.js">$/),
      expect.stringMatching(/^<link rel="stylesheet" crossorigin href="\/assets\/index-[\w-]{8}\.css">$/),
    ]);
    expect(html).toMatch(/<html lang="ko">/);
    expect(head).toContain("<title>Larkpin Desktop</title>");
    expect(/<body>\s*<div id="root"><\/div>\s*<\/body>/.test(html)).toBe(true);
    expect(html.match(/<script\b/g)).toHaveLength(1);
    expect(html).not.toMatch(/<style\b|\sstyle=|\son\w+=/);
  });

  it("names only files it holds, by absolute path, and holds nothing it does not name", async () => {
    const html = await read("index.html");
    const { href, css } = await stylesheet();
    const script = /<script type="module" crossorigin src="([^"]+)">/.exec(html)?.[1] ?? "";
    const fonts = [...css.matchAll(/url\(([^)]+)\)/g)].map(([, url = ""]) => url);
    expect(fonts.every((url) => url.startsWith("/assets/"))).toBe(true);
    const named = [script, href, ...fonts].map((url) => url.slice(1));
    expect(await builtFiles(DIST_DIR)).toEqual(["index.html", ...named].sort());
  });

  it("declares every font face from a file of the page's origin, family by family", async () => {
    const { css } = await stylesheet();
    const faces = fontFaces(css);
    const runs: Array<[string | undefined, number]> = [];
    for (const face of faces) {
      const last = runs[runs.length - 1];
      if (last !== undefined && last[0] === face.family) last[1] += 1;
      else runs.push([face.family, 1]);
    }
    expect(runs).toEqual([
      ["Bricolage Grotesque Variable", 3],
      ["Manrope Variable", 6],
      ["JetBrains Mono Variable", 6],
      ["Noto Sans KR Variable", 124],
    ]);
    // Fonts fall under the policy's default source: a data URL would be refused.
    expect(faces.filter((face) => !/^url\(\/assets\/[\w.-]+\.woff2\) format\("woff2-variations"\)$/.test(face.src))).toEqual([]);
    expect(new Set(faces.map((face) => face.display))).toEqual(new Set(["swap"]));
    expect(new Set(faces.map((face) => `${face.family} ${face.weight}`))).toEqual(
      new Set([
        'Bricolage Grotesque Variable 200 800',
        'Manrope Variable 200 800',
        'JetBrains Mono Variable 100 800',
        'Noto Sans KR Variable 100 900',
      ]),
    );
    const firstFont = /url\(([^)]+)\)/.exec(faces[0]?.src ?? "")?.[1] ?? "";
    expect((await readFile(path.join(DIST_DIR, firstFont))).subarray(0, 4).toString("latin1")).toBe("wOF2");
  });

  it("comes out byte for byte the same when built again", async () => {
    const outDir = await mkdtemp(path.join(tmpdir(), "larkpin-web-build-"));
    try {
      // A build of its own, outside the test runner's environment.
      const env = { ...process.env };
      delete env.NODE_ENV;
      delete env.VITEST;
      await promisify(execFile)(path.join(WEB_DIR, "node_modules/.bin/vite"), ["build", "--outDir", outDir, "--emptyOutDir", "--logLevel", "silent"], { cwd: WEB_DIR, env });
      const digest = async (dir: string) =>
        Promise.all(
          (await builtFiles(dir)).map(async (file) => [
            file,
            createHash("sha256").update(await readFile(path.join(dir, file))).digest("hex"),
          ]),
        );
      expect(await digest(outDir)).toEqual(await digest(DIST_DIR));
    } finally {
      await rm(outDir, { recursive: true, force: true });
    }
  });
});
