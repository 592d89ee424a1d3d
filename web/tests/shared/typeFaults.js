// Faults of type and of the small drawings that show on a screen, as a list
// of sentences; empty when there are none. Shared by the Chromium tests and
// the real program's tests under WebKitGTK, which send it through the test
// probe as one line: so only block comments inside the function, and every
// statement ends in a semicolon.
//
// - Every text is set in one of the page's three stacks; a control that does
//   not take the page's font falls back to the engine's own.
// - No text keeps the document's own size: every role has a size of its own,
//   and a text without one takes that of its neighbours of the same role.
// - A label whose text is Korean carries the Korean form (no wide tracking).
// - Korean text breaks between words, never inside one, unless its box sets
//   a rule of its own (paths break anywhere).
// - An empty element without a class is a part of a drawing that its
//   family's rule sizes; drawn at no size, the rule misses it.
(function typeFaults() {
  const found = [];
  const STACKS = ["Manrope Variable", "Bricolage Grotesque Variable", "JetBrains Mono Variable"];
  const HANGUL = /[\uAC00-\uD7A3]/;
  const LETTER = /[\p{L}\p{N}]/u;
  const documentSize = getComputedStyle(document.documentElement).fontSize;
  const nameOf = (el) => `${el.tagName.toLowerCase()}.${(typeof el.className === "string" && el.className) || ""}`;
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
    const text = node.textContent ?? "";
    const words = text.trim();
    const el = node.parentElement;
    if (words === "" || el === null) continue;
    const whole = document.createRange();
    whole.selectNodeContents(node);
    if (whole.getBoundingClientRect().width === 0) continue;
    const style = getComputedStyle(el);
    const family = style.fontFamily.split(",")[0].replaceAll('"', "").trim();
    if (!STACKS.includes(family)) found.push(`"${words.slice(0, 30)}" in ${nameOf(el)} is set in ${family}`);
    if (style.fontSize === documentSize) found.push(`"${words.slice(0, 30)}" in ${nameOf(el)} keeps the document's ${documentSize}`);
    if (!HANGUL.test(text) || style.wordBreak === "break-all") continue;
    let lineTop = null;
    for (let i = 0; i < text.length; i += 1) {
      const glyph = document.createRange();
      glyph.setStart(node, i);
      glyph.setEnd(node, i + 1);
      const rects = glyph.getClientRects();
      if (rects.length === 0) continue;
      const top = rects[0].top;
      const before = text[i - 1] ?? " ";
      const newLine = lineTop !== null && top > lineTop + 2;
      if (newLine && LETTER.test(before) && LETTER.test(text[i]) && (HANGUL.test(before) || HANGUL.test(text[i]))) {
        found.push(`"${text.slice(Math.max(0, i - 8), i)}|${text.slice(i, i + 8)}" in ${nameOf(el)} breaks inside a word`);
      }
      lineTop = top;
    }
  }
  for (const label of document.querySelectorAll(".kicker:not(.ko)")) {
    if (HANGUL.test(label.textContent ?? "")) found.push(`the label "${label.textContent}" is Korean without ko`);
  }
  for (const el of document.querySelectorAll("body *:not([class])")) {
    if (el.childNodes.length > 0 || el instanceof SVGElement || ["IMG", "INPUT", "BR", "WBR", "SCRIPT", "STYLE"].includes(el.tagName)) continue;
    if (el.getClientRects().length === 0) continue;
    const box = el.getBoundingClientRect();
    if (box.width === 0 || box.height === 0) found.push(`an empty ${el.tagName.toLowerCase()} in ${nameOf(el.parentElement)} is drawn ${box.width} × ${box.height}`);
  }
  return found;
})
