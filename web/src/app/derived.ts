import type { SessionNotice } from "../chrome/StatusBar";
import type { Beat } from "../chrome/beats";
import type { TitleBarRecording } from "../chrome/titleBarRecording";
import { isCaptureSupported } from "../records/predicates";
import type { RecoverableSession } from "../records/records";
import { formatClock } from "../timeline/formatClock";
import { type StepTimeline, newStepTimeline, timelineElapsedMs } from "../timeline/stepTimeline";
import type { DesktopState } from "./state";

export type { Beat, SessionNotice };

/** The values every redraw derives from the state. */
export interface DesktopDerived {
  busy: boolean;
  screenReady: boolean;
  capturePickerAvailable: boolean;
  readyPermissionCount: number;
  visibleRecoveries: readonly RecoverableSession[];
  /** Only read while a session is held. */
  shownTimeline: StepTimeline | undefined;
  prepareShown: boolean;
  beat: Beat;
  recording: TitleBarRecording | undefined;
  sessionNotice: SessionNotice | undefined;
}

export function shownTimeline(state: DesktopState): StepTimeline | undefined {
  if (state.session === undefined) return undefined;
  return state.timeline ?? newStepTimeline(state.session.sessionId);
}

// A failed session is not titled as recording: its clock has stopped and
// the title bar would otherwise claim "녹화 중" for a capture that broke off.
function titleBarRecording(state: DesktopState): TitleBarRecording | undefined {
  const status = state.session?.status;
  if (status === undefined || status === "ready" || status === "completed" || status === "failed") return undefined;
  const timeline = shownTimeline(state);
  const elapsedMs = timeline === undefined ? 0 : timelineElapsedMs(timeline, state.nowMs);
  return { elapsed: formatClock(elapsedMs, "padded"), paused: status === "paused" };
}

function sessionNotice(state: DesktopState): SessionNotice | undefined {
  const status = state.session?.status;
  if (status === undefined) return undefined;
  if (status === "recording" || status === "paused" || status === "finalizing") return { tone: "rec", value: "캡처 중 · 종료 잠김" };
  if (status === "completed") return { tone: "ready", value: "로컬 저장 완료" };
  return { tone: "ready", value: "대상이 선택되었습니다" };
}

function beatOf(state: DesktopState, prepareShown: boolean): Beat {
  if (prepareShown) return "prepare";
  const status = state.session?.status;
  if (status === "completed") return "save";
  if (status === "ready") return "mode";
  if (status !== undefined) return "record";
  return "target";
}

export function deriveDesktop(state: DesktopState): DesktopDerived {
  const screenReady = state.support?.screenRecordingGranted ?? false;
  const prepareShown = state.permissionsOpen || !screenReady;
  const readyPermissionCount = [screenReady, state.support?.inputMonitoringGranted ?? false, state.support?.accessibilityGranted ?? false].filter(
    Boolean,
  ).length;
  return {
    busy: state.phase === "checking" || state.phase === "requesting-permission" || state.phase === "selecting" || state.deviceBusy,
    screenReady,
    capturePickerAvailable: isCaptureSupported(state.support),
    readyPermissionCount,
    visibleRecoveries: state.recoverableSessions.filter((entry) => entry.sessionId !== state.session?.sessionId),
    shownTimeline: shownTimeline(state),
    prepareShown,
    beat: beatOf(state, prepareShown),
    recording: titleBarRecording(state),
    sessionNotice: sessionNotice(state),
  };
}
