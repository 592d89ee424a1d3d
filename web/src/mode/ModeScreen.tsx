import "./mode.css";
import { Film, Image } from "lucide-react";
import { StepBar } from "../chrome/StepBar";
import type { ShortcutAccelerators } from "../records/predicates";
import { isVideoCaptureSupported } from "../records/predicates";
import type { CaptureSupport, SessionSnapshot, SettingsView } from "../records/records";
import type { CaptureMode, ClipLength, StartDelay } from "../records/words";
import { CLIP_LENGTHS, START_DELAYS } from "./choices";
import { ModeFigure } from "./ModeFigure";
import { Segmented } from "./Segmented";
import { SessionHead } from "./SessionHead";

interface Props {
  session: SessionSnapshot;
  settings?: SettingsView | undefined;
  support?: CaptureSupport | undefined;
  shortcuts: ShortcutAccelerators;
  shortcutIssue?: string | undefined;
  setCaptureMode: (mode: CaptureMode) => void;
  setClipLength: (length: ClipLength) => void;
  setCaptureAudio: (enabled: boolean) => void;
  setStartDelay: (delay: StartDelay) => void;
  startRecording: () => void;
  chooseAnotherTarget: () => void;
}

// The chosen card follows the settings alone: video held on a system that
// cannot record it shows as chosen and disabled, with its settings on view.
export function ModeScreen(props: Props) {
  const { session, settings, support } = props;
  const videoOffered = isVideoCaptureSupported(support);
  const video = settings?.captureMode === "video";
  return (
    <>
      <SessionHead modifier="is-ready" title="이 화면을 어떻게 남길까요?" session={session} />
      <div className="mode-grid">
        <button type="button" className={video ? "mode-card" : "mode-card is-chosen"} onClick={() => props.setCaptureMode("still")}>
          <span className="mode-icon">
            <Image size={18} />
          </span>
          <span className="mode-copy">
            <strong>사진 스냅</strong>
            <small className="mono">PNG</small>
            <span>클릭한 그 순간의 정지 화면 한 장을 남깁니다.</span>
          </span>
          <span className="mode-radio" aria-hidden="true" />
          <ModeFigure video={false} />
        </button>
        <button type="button" className={video ? "mode-card is-chosen" : "mode-card"} disabled={!videoOffered} onClick={() => props.setCaptureMode("video")}>
          <span className="mode-icon">
            <Film size={18} />
          </span>
          <span className="mode-copy">
            <strong>영상 클립</strong>
            <small className="mono">MP4 · H.264</small>
            <span>{videoOffered ? "클릭마다 그 동작이 보이는 짧은 동영상 한 개를 남깁니다." : "Windows 미디어 기능 또는 macOS 15 이상이 필요합니다."}</span>
          </span>
          <span className="mode-radio" aria-hidden="true" />
          <ModeFigure video />
        </button>
      </div>
      <div className="panel capture-settings">
        <div className="setting">
          <div className="lane-head">
            <span className="kicker ko">녹화 시작</span>
            <span className="mono">전체 화면에 남은 시간이 표시됩니다</span>
          </div>
          <Segmented label="녹화 시작" choices={START_DELAYS} chosen={settings?.startDelay ?? "none"} onChoose={props.setStartDelay} />
        </div>
        {video && settings !== undefined && (
          <>
            <div className="setting">
              <div className="lane-head">
                <span className="kicker ko">클립 길이</span>
                <span className="mono">클릭한 순간부터, 그 뒤로</span>
              </div>
              <Segmented label="클립 길이" choices={CLIP_LENGTHS} chosen={settings.clipLength} onChoose={props.setClipLength} />
            </div>
            <div className="setting">
              <label className="lane-head">
                <span className="kicker ko">컴퓨터 소리 함께 녹음</span>
                <input type="checkbox" checked={settings.captureAudio} onChange={(event) => props.setCaptureAudio(event.target.checked)} />
              </label>
              <p>
                {support?.platform === "windows"
                  ? "기본 출력 장치의 PC 재생 소리를 포함합니다. 다른 앱의 소리도 포함되며, 끄면 영상만 저장합니다."
                  : "앱에서 재생되는 소리를 포함합니다. 끄면 영상만 저장합니다."}
              </p>
            </div>
          </>
        )}
      </div>
      <StepBar
        back={{ label: "대상 다시 고르기", onClick: props.chooseAnotherTarget }}
        note={props.shortcutIssue ?? "녹화를 시작하면 대상 창이 앞으로 나오고, 이 창은 뒤로 물러납니다."}
        primary={{ label: video ? "영상 클립으로 녹화 시작" : "녹화 시작", keys: props.shortcuts.toggle, onClick: props.startRecording }}
      />
    </>
  );
}
