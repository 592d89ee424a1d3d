import "./record.css";
import { MousePointerClick, Pause, Play, Square } from "lucide-react";
import { type PrimaryStepAction, StepBar } from "../chrome/StepBar";
import { SessionHead } from "../mode/SessionHead";
import type { ShortcutAccelerators } from "../records/predicates";
import type { SessionSnapshot } from "../records/records";
import type { CaptureMode } from "../records/words";
import { StepLane } from "../timeline/StepLane";
import { formatClock } from "../timeline/formatClock";
import { type StepTimeline, timelineElapsedMs } from "../timeline/stepTimeline";
import { LastScene } from "./LastScene";
import { sessionStatusHead } from "./sessionStatusTitle";

export type RecordSessionCommand = "pause_smart_capture" | "resume_smart_capture" | "create_manual_step";

interface Props {
  session: SessionSnapshot;
  captureMode: CaptureMode;
  timeline: StepTimeline;
  nowMs: number;
  finishing: boolean;
  shortcuts: ShortcutAccelerators;
  shortcutIssue?: string | undefined;
  assetImageUrl: (path: string) => string | undefined;
  runSessionCommand: (command: RecordSessionCommand) => void;
  finishSession: () => void;
  openAccessibility: () => void;
}

function Keycap({ keys }: { keys: string | undefined }) {
  return keys === undefined ? null : <kbd className="keycap">{keys}</kbd>;
}

function stepNote({ session, finishing, shortcutIssue }: Props): string {
  if (finishing) return "마지막 클립을 마무리하고 있습니다. 잠시만 기다려 주세요.";
  if (shortcutIssue !== undefined) return shortcutIssue;
  const running = session.status === "recording" || session.status === "paused";
  return running ? "녹화 중에는 이전 단계로 돌아갈 수 없습니다." : "지금까지 기록한 장면은 보존됩니다.";
}

function primaryAction({ session, finishing, shortcuts, finishSession }: Props): PrimaryStepAction | undefined {
  const running = session.status === "recording" || session.status === "paused";
  if (!running && session.status !== "failed") return undefined;
  const icon = <Square size={13} fill="currentColor" />;
  if (finishing) return { label: "완료 처리 중…", icon, disabled: true, onClick: finishSession };
  if (running) return { label: "녹화 완료", icon, keys: shortcuts.toggle, onClick: finishSession };
  return { label: "부분 완료 및 보존", icon, onClick: finishSession };
}

export function RecordScreen(props: Props) {
  const { session, captureMode, timeline, nowMs, shortcuts } = props;
  const video = captureMode === "video";
  const recording = session.status === "recording";
  const paused = session.status === "paused";
  const elapsedMs = timelineElapsedMs(timeline, nowMs);
  const head = sessionStatusHead(session.status);
  const emulator = session.targetKind === "emulator";
  return (
    <>
      <SessionHead modifier={head.modifier} title={head.title} session={session}>
        <div className="session-clock">
          <strong>{formatClock(elapsedMs, "padded")}</strong>
          <span className="kicker ko">경과</span>
        </div>
      </SessionHead>
      <StepLane assetCount={session.assetCount} elapsedMs={elapsedMs} live={recording} nowMs={nowMs} timeline={timeline} unit={video ? "클립" : "장면"} />
      <div className={video ? undefined : "session-metrics"}>
        {!video && <LastScene session={session} assetImageUrl={props.assetImageUrl} />}
        <div className="metrics">
          {!video && (
            <div className="metric">
              <span className="kicker ko">장면</span>
              <strong>{session.assetCount}</strong>
            </div>
          )}
          <div className="metric">
            <span className="kicker">Step</span>
            <strong>{session.stepCount}</strong>
          </div>
          <div className="metric">
            <span className="kicker ko">입력 감지</span>
            <span className="metric-text">
              <span className={session.automaticSteps ? "dot is-ready" : "dot is-warn"} />
              {session.automaticSteps ? "자동" : "수동"}
            </span>
          </div>
          {video && (
            <div className="metric">
              <span className="kicker ko">클립</span>
              <span className="metric-text">
                <span className="dot is-data" />
                기록 중
              </span>
            </div>
          )}
        </div>
      </div>
      {!session.automaticSteps && (
        <div className="banner is-warn" role="status">
          <span className="dot is-warn" />
          <p>
            {emulator
              ? "기기 화면에서 직접 한 터치는 감지할 수 없어 수동 장면으로 기록합니다."
              : "입력 모니터링 권한이 없어 장면을 수동으로 추가하는 모드로 작동합니다."}
          </p>
        </div>
      )}
      {!session.accessibilityGranted && !emulator && (
        <div className="banner is-warn" role="status">
          <span className="dot is-warn" />
          <p>손쉬운 사용 권한이 없어 좌표만 기록합니다. 버튼 이름을 함께 남기려면 권한을 켜 주세요.</p>
          <span className="banner-spacer" />
          <button type="button" className="btn is-sm" onClick={props.openAccessibility}>
            지금 켜기
          </button>
        </div>
      )}
      <StepBar note={stepNote(props)} primary={primaryAction(props)}>
        {(recording || paused) && (
          <>
            <button
              type="button"
              className="btn is-lg"
              onClick={() => props.runSessionCommand(recording ? "pause_smart_capture" : "resume_smart_capture")}
            >
              {recording ? <Pause size={16} /> : <Play size={16} />} {recording ? "일시정지" : "계속"}
              <Keycap keys={shortcuts.pause} />
            </button>
            <button type="button" className="btn is-lg" disabled={!recording} onClick={() => props.runSessionCommand("create_manual_step")}>
              <MousePointerClick size={16} /> 수동 장면 남기기
              <Keycap keys={shortcuts.manual} />
            </button>
          </>
        )}
      </StepBar>
    </>
  );
}
