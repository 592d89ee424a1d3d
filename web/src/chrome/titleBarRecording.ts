/** What the title bar shows of a running capture; absent when none runs. */
export interface TitleBarRecording {
  /** Elapsed recording time, minutes and seconds: "04:07". */
  elapsed: string;
  paused: boolean;
}

export const WINDOW_TITLE = "Larkpin Desktop";

export function windowTitleText(recording: TitleBarRecording | undefined): string {
  if (recording === undefined) return WINDOW_TITLE;
  return `${WINDOW_TITLE} · ${recording.paused ? "일시정지" : "녹화 중"} ${recording.elapsed}`;
}
