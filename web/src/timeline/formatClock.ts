export type MinutePadding = "padded" | "unpadded";

/** Minutes and seconds of a count of milliseconds; minutes never carry into hours. */
export function formatClock(ms: number, minutes: MinutePadding = "unpadded"): string {
  const seconds = Math.max(0, Math.floor(ms / 1000));
  const wholeMinutes = String(Math.floor(seconds / 60));
  const shownMinutes = minutes === "padded" ? wholeMinutes.padStart(2, "0") : wholeMinutes;
  return `${shownMinutes}:${String(seconds % 60).padStart(2, "0")}`;
}
