// Text that leaves its box, as a list of sentences; empty when every run of
// text fits. Shared by the Chromium tests and the real program's tests under
// WebKitGTK, which send it through the test probe as one line: so only block
// comments inside the function, and every statement ends in a semicolon.
//
// Every run of text must lie inside the nearest element that draws a box (a
// fill or a border) or that clips it, and inside the window. A box that
// scrolls along an axis (the page itself too, where it may) lets its text run
// on along that axis, since scrolling reaches it; text cut on purpose (an
// ellipsis) is left out, and so is the status bar's end, which the design
// cuts off at the window's right edge when the bar does not fit.
(function overflowingText() {
  const found = [];
  const drawsBox = (style) =>
    style.backgroundColor !== "rgba(0, 0, 0, 0)" || parseFloat(style.borderTopWidth) > 0 || parseFloat(style.borderLeftWidth) > 0;
  const scrolls = (value) => value === "auto" || value === "scroll";
  const outside = (inner, outer, alongX, alongY) =>
    (alongX && (inner.left < outer.left - 1 || inner.right > outer.right + 1)) || (alongY && (inner.top < outer.top - 1 || inner.bottom > outer.bottom + 1));
  const viewportScrolls = (axis) => {
    const root = getComputedStyle(document.documentElement)[axis];
    const value = root !== "visible" ? root : getComputedStyle(document.body)[axis];
    return value !== "hidden" && value !== "clip";
  };
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
    const words = (node.textContent ?? "").trim();
    if (words === "") continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    const text = range.getBoundingClientRect();
    if (text.width === 0) continue;
    let cut = false;
    let boxed = false;
    let scrollsX = viewportScrolls("overflowX");
    let scrollsY = viewportScrolls("overflowY");
    for (let el = node.parentElement; el !== null && el !== document.body; el = el.parentElement) {
      const style = getComputedStyle(el);
      const clips = style.overflowX !== "visible" || style.overflowY !== "visible";
      if (clips && style.textOverflow === "ellipsis") {
        cut = true;
        break;
      }
      if (!boxed && (clips || drawsBox(style))) {
        boxed = true;
        if (outside(text, el.getBoundingClientRect(), !scrolls(style.overflowX), !scrolls(style.overflowY))) {
          found.push(`"${words.slice(0, 40)}" leaves .${el.className || el.tagName}`);
          cut = true;
          break;
        }
      }
      scrollsX = scrollsX || scrolls(style.overflowX) || el.classList.contains("status-bar");
      scrollsY = scrollsY || scrolls(style.overflowY);
    }
    if (cut) continue;
    const windowBox = { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };
    if (outside(text, windowBox, !scrollsX, !scrollsY)) found.push(`"${words.slice(0, 40)}" leaves the window`);
  }
  if (document.documentElement.scrollWidth > window.innerWidth) found.push("the page is wider than the window");
  return found;
})
