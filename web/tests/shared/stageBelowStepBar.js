// Stage content that shows between the step bar and the status bar, as a
// list of sentences; empty when that strip, and the corners beside the bar's
// rounded bottom edge, show nothing of the stage. The step bar sticks above
// the stage's bottom padding, so what scrolls under the bar would otherwise
// read through there. Shared by the
// Chromium tests and the real program's tests under WebKitGTK, which send it
// through the test probe as one line: so only block comments inside the
// function, and every statement ends in a semicolon.
(function stageBelowStepBar() {
  const found = [];
  const stage = document.querySelector(".stage");
  const bar = stage === null ? null : stage.querySelector(".step-bar");
  if (stage === null || bar === null) return found;
  const edge = stage.getBoundingClientRect();
  const below = bar.getBoundingClientRect().bottom - parseFloat(getComputedStyle(bar).borderBottomLeftRadius);
  /* Left of the stage's own scroll bar, which is no content. */
  const right = edge.left + stage.clientLeft + stage.clientWidth;
  const seen = new Set();
  for (let y = Math.ceil(below) + 0.5; y < edge.bottom; y += 2) {
    for (let x = edge.left + 0.5; x < right; x += 6) {
      const hit = document.elementFromPoint(x, y);
      if (hit === null || hit === stage || !stage.contains(hit) || bar.contains(hit) || seen.has(hit)) continue;
      seen.add(hit);
      const words = (hit.textContent ?? "").trim().slice(0, 30);
      found.push(`.${(typeof hit.className === "string" && hit.className) || hit.tagName} "${words}" shows below the step bar at ${Math.round(x)},${Math.round(y)}`);
    }
  }
  return found;
})
