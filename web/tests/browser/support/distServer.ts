import { createHash } from "node:crypto";
import { readFile } from "node:fs/promises";
import { type IncomingMessage, type ServerResponse, createServer } from "node:http";
import type { AddressInfo } from "node:net";
import path from "node:path";
import { fileURLToPath } from "node:url";

export const DIST_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../../../dist");

// The policy the desktop program sends with the page, with the script hash it
// adds for the main module; the tests run the page under exactly this.
export const CONFIGURED_POLICY =
  "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: asset: https://asset.localhost";

const CONTENT_TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".woff2": "font/woff2",
};

export interface RecordedRequest {
  method: string;
  path: string;
  authorization: string | undefined;
  body: string;
}

/** Answers a request the dist folder does not serve; false leaves it a 404. */
export type ExtraRoute = (request: RecordedRequest, response: ServerResponse) => boolean;

export async function mainScriptPath(): Promise<string> {
  const html = await readFile(path.join(DIST_DIR, "index.html"), "utf8");
  const match = /<script type="module" crossorigin src="([^"]+)"><\/script>/.exec(html);
  if (match?.[1] === undefined) throw new Error("dist/index.html names no module script");
  return match[1];
}

export async function pagePolicy(): Promise<string> {
  const script = await readFile(path.join(DIST_DIR, await mainScriptPath()));
  const digest = createHash("sha256").update(script).digest("base64");
  return `${CONFIGURED_POLICY}; script-src 'self' 'sha256-${digest}'`;
}

// A static server on the loopback address, started and stopped by each test file.
export async function startDistServer(extraRoute: ExtraRoute = () => false) {
  const policy = await pagePolicy();
  const requests: RecordedRequest[] = [];
  const server = createServer((req: IncomingMessage, res: ServerResponse) => {
    const chunks: Buffer[] = [];
    req.on("data", (chunk: Buffer) => chunks.push(chunk));
    req.on("end", () => {
      const url = new URL(req.url ?? "/", "http://127.0.0.1");
      const recorded: RecordedRequest = {
        method: req.method ?? "GET",
        path: url.pathname + url.search,
        authorization: req.headers.authorization,
        body: Buffer.concat(chunks).toString("utf8"),
      };
      requests.push(recorded);
      if (extraRoute(recorded, res)) return;
      // Chromium asks for it on its own; the page never names one.
      if (url.pathname === "/favicon.ico") {
        res.writeHead(204).end();
        return;
      }
      void serveFile(url.pathname, policy, res);
    });
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    requests,
    close: () => new Promise<void>((resolve) => server.close(() => resolve())),
  };
}

async function serveFile(pathname: string, policy: string, res: ServerResponse) {
  const relative = path.posix.normalize(decodeURIComponent(pathname));
  const file = path.join(DIST_DIR, relative);
  const type = CONTENT_TYPES[path.extname(file)];
  if (!file.startsWith(DIST_DIR + path.sep) || type === undefined) {
    res.writeHead(404).end();
    return;
  }
  try {
    const bytes = await readFile(file);
    const headers: Record<string, string> = { "Content-Type": type };
    if (type.startsWith("text/html")) headers["Content-Security-Policy"] = policy;
    res.writeHead(200, headers).end(bytes);
  } catch {
    res.writeHead(404).end();
  }
}
