import { readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";

// The page's folders form a one-way graph: start-up in entry/, which nobody
// imports; one folder per feature or screen; no two folders importing each
// other, directly or round a longer loop.

const SRC = import.meta.dirname;

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) return sourceFiles(full);
    return /\.(ts|tsx)$/.test(entry.name) ? [full] : [];
  });
}

const isTest = (file: string) => /\.test\.tsx?$/.test(file) || file.includes(`${path.sep}test-support${path.sep}`);
const folderOf = (file: string) => path.relative(SRC, file).split(path.sep)[0] ?? "";
const IMPORT = /(?:^|\n)\s*(?:import|export)\s[^;]*?from\s+"(\.{1,2}\/[^"]+)"/g;

function folderEdges(): Map<string, Set<string>> {
  const edges = new Map<string, Set<string>>();
  for (const file of sourceFiles(SRC).filter((f) => !isTest(f) && path.dirname(f) !== SRC)) {
    const from = folderOf(file);
    for (const match of readFileSync(file, "utf8").matchAll(IMPORT)) {
      const to = folderOf(path.resolve(path.dirname(file), match[1] ?? ""));
      if (to !== from) edges.set(from, (edges.get(from) ?? new Set()).add(to));
    }
  }
  return edges;
}

function findLoop(edges: Map<string, Set<string>>): string[] | undefined {
  const state = new Map<string, "open" | "done">();
  const trail: string[] = [];
  const visit = (folder: string): string[] | undefined => {
    if (state.get(folder) === "open") return [...trail.slice(trail.indexOf(folder)), folder];
    if (state.get(folder) === "done") return undefined;
    state.set(folder, "open");
    trail.push(folder);
    for (const next of edges.get(folder) ?? []) {
      const loop = visit(next);
      if (loop) return loop;
    }
    trail.pop();
    state.set(folder, "done");
    return undefined;
  };
  for (const folder of edges.keys()) {
    const loop = visit(folder);
    if (loop) return loop;
  }
  return undefined;
}

describe("the page's folder layout", () => {
  const edges = folderEdges();

  it("has no folders that import each other", () => {
    expect(findLoop(edges)).toBeUndefined();
  });

  it("lets no folder import the start-up folder", () => {
    expect([...edges].filter(([, to]) => to.has("entry")).map(([from]) => from)).toEqual([]);
  });

  it("keeps the record checks and the pure units free of the host and the screens", () => {
    for (const folder of ["records", "upload", "timeline"]) {
      const allowed = new Set(["records", "upload"]);
      expect([...(edges.get(folder) ?? [])].filter((to) => !allowed.has(to))).toEqual([]);
    }
  });

  it("inserts no text as HTML anywhere in the page", () => {
    const offenders = sourceFiles(SRC)
      .filter((file) => !isTest(file))
      .filter((file) => /dangerouslySetInnerHTML|\.innerHTML\s*=|\.outerHTML\s*=|insertAdjacentHTML|document\.write/.test(readFileSync(file, "utf8")));
    expect(offenders.map((file) => path.relative(SRC, file))).toEqual([]);
  });
});
