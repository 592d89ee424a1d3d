const BARS: readonly [string, string][] = [
  ["M13.45 10.5 H45.05 A5.5 5.5 0 0 1 45.05 21.5 H13.45 Z", "#eff2f5"],
  ["M13.45 26.5 H23.85 A5.5 5.5 0 0 1 23.85 37.5 H13.45 Z", "#cde736"],
  ["M13.45 42.5 H45.05 A5.5 5.5 0 0 1 45.05 53.5 H13.45 Z", "#eff2f5"],
];

/** The brand mark as a 64 × 64 PNG data URL, or nothing without a 2D context. */
export function dragPicture(): string | undefined {
  const canvas = document.createElement("canvas");
  canvas.width = 64;
  canvas.height = 64;
  const context = canvas.getContext("2d");
  if (context === null) return undefined;
  context.fillStyle = "#080c16";
  context.beginPath();
  context.roundRect(0, 0, 64, 64, 12);
  context.fill();
  for (const [path, colour] of BARS) {
    context.fillStyle = colour;
    context.fill(new Path2D(path));
  }
  return canvas.toDataURL("image/png");
}
