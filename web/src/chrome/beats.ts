/** The five beats of a recording, in the order the ruler draws them. */
export type Beat = "prepare" | "target" | "mode" | "record" | "save";

export const BEATS: readonly { beat: Beat; label: string }[] = [
  { beat: "prepare", label: "01 준비" },
  { beat: "target", label: "02 대상" },
  { beat: "mode", label: "03 모드" },
  { beat: "record", label: "04 녹화" },
  { beat: "save", label: "05 저장" },
];
