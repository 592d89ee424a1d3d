import "./save.css";
import { Check, CloudUpload, ExternalLink, FolderOpen, RotateCcw } from "lucide-react";
import { StepBar } from "../chrome/StepBar";
import { isConnected } from "../records/predicates";
import type { CloudUploadResult, DesktopConnectionView, RecordedClip, SessionSnapshot, VideoInspection } from "../records/records";
import { StepLane } from "../timeline/StepLane";
import { formatClock } from "../timeline/formatClock";
import { type StepTimeline, timelineElapsedMs } from "../timeline/stepTimeline";
import { ClipList } from "./ClipList";
import { type SaveFacts, resultHeading, resultParagraph, saveNote, savePrimary, studioHeading, studioParagraph } from "./saveTexts";

interface Props {
  machineWord: string;
  session: SessionSnapshot;
  clips: readonly RecordedClip[];
  videoInspection?: VideoInspection | undefined;
  cloudUpload?: CloudUploadResult | undefined;
  cloudBusy: boolean;
  connection?: DesktopConnectionView | undefined;
  deleteAfterUpload: boolean;
  timeline: StepTimeline;
  nowMs: number;
  saveToStudio: (allowPartial: boolean) => void;
  openStudio: () => void;
  revealClips: () => void;
  revealLastAsset: () => void;
  setDeleteAfterUpload: (value: boolean) => void;
  startNewCapture: () => void;
}

function Figure({ value, kicker, latin = false }: { value: string; kicker: string; latin?: boolean }) {
  return (
    <div className="result-figure">
      <strong>{value}</strong>
      <span className={latin ? "kicker" : "kicker ko"}>{kicker}</span>
    </div>
  );
}

export function SaveScreen(props: Props) {
  const { session, clips, cloudUpload, videoInspection, machineWord } = props;
  const hasClips = clips.length > 0;
  const connected = isConnected(props.connection);
  const facts: SaveFacts = { cloudUpload, connection: props.connection, videoInspection, hasClips, connected, machineWord };
  const elapsedMs = timelineElapsedMs(props.timeline, props.nowMs);
  const deleted = cloudUpload?.localOriginalsDeleted === true;
  const primary = savePrimary({ ...facts, cloudBusy: props.cloudBusy, clipCount: clips.length });
  const onPrimary = () => {
    if (primary.press === "studio") props.openStudio();
    else if (primary.press === "upload") props.saveToStudio(false);
    else if (primary.press === "upload-partial") props.saveToStudio(true);
  };
  return (
    <>
      <div className="result-head">
        <span className="result-check" aria-hidden="true">
          <Check size={22} strokeWidth={2.6} />
        </span>
        <div className="result-copy">
          <h1>{resultHeading(facts)}</h1>
          <p>{resultParagraph(facts)}</p>
        </div>
        <div className="result-figures">
          {hasClips ? <Figure value={String(clips.length)} kicker="클립" /> : <Figure value={String(session.assetCount)} kicker="장면" />}
          <Figure value={String(session.stepCount)} kicker="Step" latin />
          {elapsedMs > 0 && <Figure value={formatClock(elapsedMs, "padded")} kicker="길이" />}
        </div>
      </div>
      {hasClips ? (
        <ClipList clips={clips} />
      ) : (
        <StepLane assetCount={session.assetCount} elapsedMs={elapsedMs} live={false} nowMs={props.nowMs} timeline={props.timeline} unit="장면" />
      )}
      {hasClips && cloudUpload === undefined && (
        <div className="banner is-neutral" role="status">
          <div className="banner-stack">
            <strong>
              {videoInspection === undefined
                ? "영상 파일 확인 중…"
                : `녹화 목록 ${videoInspection.totalClips}개 중 업로드 가능한 영상 ${videoInspection.uploadableClips}개`}
            </strong>
            {videoInspection?.warnings.map((warning, index) => <span key={index}>{warning}</span>)}
          </div>
        </div>
      )}
      {cloudUpload !== undefined && cloudUpload.warnings.length > 0 && (
        <div className="banner is-warn" role="status">
          <div className="banner-stack">
            <strong>{`정상 영상 ${cloudUpload.uploadedAssets}개만 업로드했습니다. 원본은 모두 보관됩니다.`}</strong>
            {cloudUpload.warnings.map((warning, index) => (
              <span key={index}>{warning}</span>
            ))}
          </div>
        </div>
      )}
      <div className="result-columns">
        <div className="panel" data-panel="local">
          <span className="kicker ko">로컬 원본</span>
          <h2>{deleted ? "업로드 후 삭제됨" : `이 ${machineWord}에 보관 중`}</h2>
          <code className="path">{session.directory}</code>
          {!deleted && (
            <div className="result-actions">
              <button type="button" className="btn" onClick={hasClips ? props.revealClips : props.revealLastAsset}>
                <FolderOpen size={15} /> {hasClips ? "클립 폴더 열기" : "마지막 장면 보기"}
              </button>
            </div>
          )}
        </div>
        <div className="panel is-primary" data-panel="studio">
          <span className="kicker">Studio</span>
          <h2>{studioHeading(facts)}</h2>
          <p>{studioParagraph(facts)}</p>
          {!connected && <p className="sheet-note">다음부터는 01 준비에서 계정을 미리 연결해 두면 이 단계가 없습니다.</p>}
          {cloudUpload?.studioUrl !== undefined && cloudUpload.studioUrl !== null && (
            <code className="path" title={cloudUpload.studioUrl}>
              {cloudUpload.studioUrl}
            </code>
          )}
          {cloudUpload === undefined && !hasClips && (
            <label className="check-row">
              <input
                type="checkbox"
                checked={props.deleteAfterUpload}
                disabled={props.cloudBusy}
                onChange={(event) => props.setDeleteAfterUpload(event.target.checked)}
              />
              <span className="check-copy">
                <strong>{`전송 후 이 ${machineWord}의 원본 삭제`}</strong>
                <span>설정에 기억됩니다. 다음 업로드에도 같은 선택이 적용됩니다.</span>
              </span>
            </label>
          )}
        </div>
      </div>
      <StepBar
        note={saveNote(facts)}
        primary={{
          label: primary.label,
          icon: primary.icon === "external-link" ? <ExternalLink size={16} /> : <CloudUpload size={16} />,
          disabled: primary.disabled,
          onClick: onPrimary,
        }}
      >
        <button type="button" className="btn is-lg" onClick={props.startNewCapture}>
          <RotateCcw size={16} /> 새 녹화 시작
        </button>
      </StepBar>
    </>
  );
}
