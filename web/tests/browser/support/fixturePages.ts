import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import type { ExtraRoute } from "./distServer";

const FIXTURES_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../fixtures");

const fixture = (name: string) => readFileSync(path.join(FIXTURES_DIR, name), "utf8");

/**
 * Serves the style fixtures under /fixtures/ with the built style sheet linked
 * in, under the program's content security policy. The frame page takes the
 * query words `notice` (a floating notice) and `sheet` ("wide" or "narrow").
 */
export function fixtureRoute(stylesheetHref: string, policy: string): ExtraRoute {
  return (request, response) => {
    const url = new URL(request.path, "http://127.0.0.1");
    const match = /^\/fixtures\/(gallery|frame|choices)\.html$/.exec(url.pathname);
    if (match === null) return false;
    let html = fixture(`${match[1]}.html`).replaceAll("%STYLESHEET%", stylesheetHref);
    const sheet = url.searchParams.get("sheet");
    html = html
      .replace("%NOTICE%", url.searchParams.has("notice") ? fixture("notice.html") : "")
      .replace("%SHEET%", sheet === null ? "" : fixture("sheet.html").replace("%SHEET_CLASS%", sheet === "narrow" ? "is-narrow" : ""));
    response.writeHead(200, { "Content-Type": "text/html; charset=utf-8", "Content-Security-Policy": policy }).end(html);
    return true;
  };
}
