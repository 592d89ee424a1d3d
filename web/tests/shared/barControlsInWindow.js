// Controls of the status bar and the step bar that the window or their bar
// cuts, or that touch the control beside them, as a list of sentences;
// empty when every one is whole and apart. The bars are where a person ends
// every screen and opens the settings, so nothing there may be pushed out of
// reach. Shared by the Chromium tests and the real program's tests under
// WebKitGTK, which send it through the test probe as one line: so only block
// comments inside the function, and every statement ends in a semicolon.
(function barControlsInWindow() {
  const found = [];
  const APART = 4;
  const CONTROLS = "button, input, select, a[href], .status-cell";
  const nameOf = (el) => `${el.tagName.toLowerCase()} "${(el.textContent ?? "").trim().slice(0, 24)}"`;
  const clips = (style) => style.overflowX !== "visible" || style.overflowY !== "visible";
  for (const bar of document.querySelectorAll(".status-bar, .step-bar")) {
    const barName = bar.classList.contains("status-bar") ? "the status bar" : "the step bar";
    /* A control inside another (a key cap in a button) goes with it. */
    const controls = [...bar.querySelectorAll(CONTROLS)].filter((el) => el.getClientRects().length > 0 && el.parentElement?.closest(CONTROLS) === null);
    for (const el of controls) {
      const box = el.getBoundingClientRect();
      if (box.left < -0.5 || box.top < -0.5 || box.right > window.innerWidth + 0.5 || box.bottom > window.innerHeight + 0.5) {
        found.push(`${nameOf(el)} of ${barName} lies partly outside the window`);
        continue;
      }
      for (let up = el.parentElement; up !== null && up !== document.body; up = up.parentElement) {
        if (!clips(getComputedStyle(up))) continue;
        const edge = up.getBoundingClientRect();
        if (box.left < edge.left - 0.5 || box.right > edge.right + 0.5 || box.top < edge.top - 0.5 || box.bottom > edge.bottom + 0.5) {
          found.push(`${nameOf(el)} of ${barName} is cut by .${up.className || up.tagName}`);
          break;
        }
      }
    }
    /* Each control keeps a gap to its nearest neighbour to the right on
       its line; the cells are spaced by their own padding. */
    const buttons = controls.filter((el) => !el.classList.contains("status-cell")).map((el) => ({ el, box: el.getBoundingClientRect() }));
    for (const a of buttons) {
      const right = buttons.filter((b) => b !== a && b.box.left >= a.box.left && b.box.top < a.box.bottom && a.box.top < b.box.bottom);
      const next = right.sort((x, y) => x.box.left - y.box.left)[0];
      if (next !== undefined && next.box.left - a.box.right < APART) found.push(`${nameOf(a.el)} and ${nameOf(next.el)} of ${barName} touch`);
    }
  }
  return found;
})
