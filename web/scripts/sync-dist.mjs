// Brings the built page into dist/ file by file: a file whose bytes did not
// change keeps its time stamp, so the program's build embeds the page again
// only when the page really changed. Files the new build no longer has go.
import { copyFile, mkdir, readFile, readdir, rm, stat } from "node:fs/promises";
import path from "node:path";

const [from, to] = process.argv.slice(2).map((p) => path.resolve(p));
if (!from || !to) {
  console.error("usage: node sync-dist.mjs BUILT_DIR DIST_DIR");
  process.exit(2);
}

async function files(dir) {
  try {
    const entries = await readdir(dir, { recursive: true, withFileTypes: true });
    return entries.filter((e) => e.isFile()).map((e) => path.relative(dir, path.join(e.parentPath, e.name)));
  } catch (error) {
    if (error.code === "ENOENT") return [];
    throw error;
  }
}

async function sameBytes(a, b) {
  try {
    const [sa, sb] = await Promise.all([stat(a), stat(b)]);
    if (sa.size !== sb.size) return false;
    const [ba, bb] = await Promise.all([readFile(a), readFile(b)]);
    return ba.equals(bb);
  } catch {
    return false;
  }
}

const built = await files(from);
const wanted = new Set(built);
for (const relative of built) {
  const source = path.join(from, relative);
  const target = path.join(to, relative);
  if (await sameBytes(source, target)) continue;
  await mkdir(path.dirname(target), { recursive: true });
  await copyFile(source, target);
}
for (const relative of await files(to)) {
  if (!wanted.has(relative)) await rm(path.join(to, relative));
}
await rm(from, { recursive: true, force: true });
