// Labels that a box clips to a sliver, as a list of sentences; empty when
// every clipped text shows whole, is hidden whole, or is cut with an
// ellipsis that still leaves its first letter before it. A few pixels of a
// glyph read as a smudge, not as a shortened word. Boxes that scroll are
// left out: what they cut is a scroll away. Shared by the Chromium tests and
// the real program's tests under WebKitGTK, which send it through the test
// probe as one line: so only block comments inside the function, and every
// statement ends in a semicolon.
(function clippedLabels() {
  const found = [];
  const cuts = (value) => value === "hidden" || value === "clip";
  const scrolls = (value) => value === "auto" || value === "scroll";
  const nameOf = (el) => `${el.tagName.toLowerCase()}.${(typeof el.className === "string" && el.className) || ""}`;
  const canvas = document.createElement("canvas").getContext("2d");
  const widthOf = (text, style) => {
    canvas.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    return canvas.measureText(text).width;
  };
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
    const words = (node.textContent ?? "").trim();
    if (words === "" || node.parentElement === null) continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    const text = range.getBoundingClientRect();
    if (text.width === 0 || text.height === 0) continue;
    /* What the clipping boxes around the text let show of it, and the
       nearest box that cuts it with an ellipsis. */
    let shown = { left: text.left, top: text.top, right: text.right, bottom: text.bottom };
    let ellipsis = false;
    let cutBy = null;
    /* Past a box that scrolls along an axis, what cuts along it is a scroll away. */
    let scrolledX = false;
    let scrolledY = false;
    for (let el = node.parentElement; el !== null && el !== document.body; el = el.parentElement) {
      const style = getComputedStyle(el);
      const alongX = !scrolledX && cuts(style.overflowX);
      const alongY = !scrolledY && cuts(style.overflowY);
      scrolledX = scrolledX || scrolls(style.overflowX);
      scrolledY = scrolledY || scrolls(style.overflowY);
      if (!alongX && !alongY) continue;
      const box = el.getBoundingClientRect();
      const inner = { left: box.left + el.clientLeft, top: box.top + el.clientTop, right: box.left + el.clientLeft + el.clientWidth, bottom: box.top + el.clientTop + el.clientHeight };
      const before = shown;
      shown = {
        left: alongX ? Math.max(shown.left, inner.left) : shown.left,
        right: alongX ? Math.min(shown.right, inner.right) : shown.right,
        top: alongY ? Math.max(shown.top, inner.top) : shown.top,
        bottom: alongY ? Math.min(shown.bottom, inner.bottom) : shown.bottom,
      };
      const changed = shown.left > before.left + 0.5 || shown.right < before.right - 0.5 || shown.top > before.top + 0.5 || shown.bottom < before.bottom - 0.5;
      if (changed && cutBy === null) {
        cutBy = el;
        if (alongX && style.textOverflow === "ellipsis" && shown.top <= before.top + 0.5 && shown.bottom >= before.bottom - 0.5) ellipsis = true;
      }
    }
    if (cutBy === null) continue;
    const width = shown.right - shown.left;
    const height = shown.bottom - shown.top;
    if (width <= 0.5 || height <= 0.5) continue;
    const first = words.slice(0, Array.from(words)[0].length);
    const least = ellipsis ? widthOf(`${first}…`, getComputedStyle(node.parentElement)) : Infinity;
    if (width + 0.5 < least) found.push(`"${words.slice(0, 30)}" in ${nameOf(node.parentElement)} is cut to ${Math.round(width)} × ${Math.round(height)}px by .${cutBy.className || cutBy.tagName}`);
  }
  return found;
})
