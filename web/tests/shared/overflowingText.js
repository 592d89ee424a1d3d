// Text that leaves its box, and boxes that scroll for nothing, as a list of
// sentences; empty when every run of text fits. Shared by the Chromium tests
// and the real program's tests under WebKitGTK, which send it through the
// test probe as one line: so only block comments inside the function, and
// every statement ends in a semicolon.
//
// Every run of text must lie inside the nearest element that draws a box (a
// fill or a border), inside every element around it that clips, and inside
// the window. A box that scrolls along an axis (the page itself too, where it
// may) lets its text run on along that axis, and so do the boxes around it,
// since scrolling reaches that text; text cut on purpose (an ellipsis) is
// left out, and so is the status bar's end, which the design cuts off at the
// window's right edge when the bar does not fit.
//
// A box that scrolls by a few pixels more than its own content needs draws a
// scroll bar over that content for nothing: some decoration reaches past its
// end. (Content a little taller than its box is no such fault; it scrolls.)
(function overflowingText() {
  const found = [];
  const FEW_PIXELS = 10;
  const drawsBox = (style) =>
    style.backgroundColor !== "rgba(0, 0, 0, 0)" || parseFloat(style.borderTopWidth) > 0 || parseFloat(style.borderLeftWidth) > 0;
  const scrolls = (value) => value === "auto" || value === "scroll";
  const outside = (inner, outer, alongX, alongY) =>
    (alongX && (inner.left < outer.left - 1 || inner.right > outer.right + 1)) || (alongY && (inner.top < outer.top - 1 || inner.bottom > outer.bottom + 1));
  const nameOf = (el) => `.${(typeof el.className === "string" && el.className) || el.tagName}`;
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
    let scrollsX = false;
    let scrollsY = false;
    for (let el = node.parentElement; el !== null && el !== document.body; el = el.parentElement) {
      const style = getComputedStyle(el);
      const clips = style.overflowX !== "visible" || style.overflowY !== "visible";
      if (clips && style.textOverflow === "ellipsis") {
        cut = true;
        break;
      }
      scrollsX = scrollsX || scrolls(style.overflowX) || el.classList.contains("status-bar");
      scrollsY = scrollsY || scrolls(style.overflowY);
      const nearest = !boxed && (clips || drawsBox(style));
      boxed = boxed || nearest;
      if ((nearest || clips) && outside(text, el.getBoundingClientRect(), !scrollsX, !scrollsY)) {
        found.push(`"${words.slice(0, 40)}" leaves ${nameOf(el)}`);
        cut = true;
        break;
      }
    }
    if (cut) continue;
    const windowBox = { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };
    if (outside(text, windowBox, !(scrollsX || viewportScrolls("overflowX")), !(scrollsY || viewportScrolls("overflowY")))) found.push(`"${words.slice(0, 40)}" leaves the window`);
  }
  if (document.documentElement.scrollWidth > window.innerWidth) found.push("the page is wider than the window");
  /* Where the box's own children end, with the box scrolled to its end so
     that a sticky child sits in its own place, and its end padding. */
  const contentEnd = (el, sideways) => {
    const saved = sideways ? el.scrollLeft : el.scrollTop;
    if (sideways) el.scrollLeft = el.scrollWidth;
    else el.scrollTop = el.scrollHeight;
    const box = el.getBoundingClientRect();
    let end = sideways ? box.left + el.clientLeft : box.top + el.clientTop;
    for (const child of el.childNodes) {
      if (child.nodeType === Node.TEXT_NODE) {
        const range = document.createRange();
        range.selectNodeContents(child);
        const text = range.getBoundingClientRect();
        if (text.width > 0) end = Math.max(end, sideways ? text.right : text.bottom);
      } else if (child.nodeType === Node.ELEMENT_NODE) {
        const style = getComputedStyle(child);
        if (style.position === "absolute" || style.position === "fixed" || style.display === "none") continue;
        const edge = child.getBoundingClientRect();
        end = Math.max(end, sideways ? edge.right + parseFloat(style.marginRight) : edge.bottom + parseFloat(style.marginBottom));
      }
    }
    const start = (sideways ? box.left + el.clientLeft : box.top + el.clientTop) - (sideways ? el.scrollLeft : el.scrollTop);
    if (sideways) el.scrollLeft = saved;
    else el.scrollTop = saved;
    return end - start + parseFloat(getComputedStyle(el)[sideways ? "paddingRight" : "paddingBottom"]);
  };
  for (const el of document.querySelectorAll("body *")) {
    const style = getComputedStyle(el);
    const axes = [
      [scrolls(style.overflowX), true, el.scrollWidth, el.clientWidth, "sideways"],
      [scrolls(style.overflowY), false, el.scrollHeight, el.clientHeight, "down"],
    ];
    for (const [scrollable, sideways, extent, shown, way] of axes) {
      if (!scrollable || extent <= shown) continue;
      const beyond = extent - Math.max(shown, Math.round(contentEnd(el, sideways)));
      if (beyond > 0 && beyond < FEW_PIXELS) found.push(`${nameOf(el)} scrolls ${way} by ${beyond}px beyond its content`);
    }
  }
  return found;
})
