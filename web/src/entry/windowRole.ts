// Which of its two windows the page is in, read from its address once.

export type WindowRole = { kind: "main" } | { kind: "countdown"; seconds: number };

export const COUNTDOWN_DEFAULT_SECONDS = 3;

export function readWindowRole(search: string): WindowRole {
  const query = new URLSearchParams(search);
  if (query.get("window") !== "countdown") return { kind: "main" };
  return { kind: "countdown", seconds: readSeconds(query.get("seconds")) };
}

// Lenient on purpose, like the native side's own reading of such numbers:
// "5s" is 5 and "2.7" is 2; only a text without leading digits falls back.
function readSeconds(text: string | null): number {
  const value = Number.parseInt(text ?? "", 10);
  return Number.isNaN(value) ? COUNTDOWN_DEFAULT_SECONDS : value;
}
