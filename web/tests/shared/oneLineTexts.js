// Texts that the design draws on one line but that break onto more, as a
// list of sentences; empty when each keeps its line. Times, key caps, chips,
// button labels, status values, metric states and timeline labels read as
// one figure each: a time broken into "0:0" over "0" is no time. Shared by
// the Chromium tests and the real program's tests under WebKitGTK, which
// send it through the test probe as one line: so only block comments inside
// the function, and every statement ends in a semicolon.
(function oneLineTexts() {
  const found = [];
  const ONE_LINE = [
    "time",
    ".btn",
    ".keycap",
    ".chip",
    ".status-cell",
    ".metric strong",
    ".metric-text",
    ".session-clock strong",
    ".result-figure strong",
    ".lane-ruler span",
    ".lane-legend span",
    ".clip strong",
    ".clip.is-pending",
    ".segmented button",
    ".lane-head > .kicker",
    ".ruler-beat",
    ".target-badge",
  ].join(", ");
  const nameOf = (el) => `${el.tagName.toLowerCase()}.${(typeof el.className === "string" && el.className) || ""}`;
  for (const el of document.querySelectorAll(ONE_LINE)) {
    if (el.getClientRects().length === 0) continue;
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    const tops = [];
    let broken = false;
    for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
      if ((node.textContent ?? "").trim() === "") continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      const own = [...range.getClientRects()].filter((rect) => rect.width > 0).map((rect) => rect.top);
      broken = broken || (own.length > 1 && Math.max(...own) - Math.min(...own) > 4);
      tops.push(...own);
    }
    /* Runs of different sizes in one row (a label and its value) sit a
       little apart; a second line starts a whole line lower. */
    broken = broken || (tops.length > 1 && Math.max(...tops) - Math.min(...tops) > 10);
    if (broken) found.push(`"${(el.textContent ?? "").trim().slice(0, 30)}" in ${nameOf(el)} takes more than one line`);
  }
  return found;
})
