import type { RecordedClip } from "../records/records";
import { clipLengthText, totalClipSecondsText } from "../timeline/clipLength";
import { stepKindLabel } from "../timeline/stepTimeline";

export function ClipList({ clips }: { clips: readonly RecordedClip[] }) {
  return (
    <section className="panel clip-list" aria-label="만들어진 파일">
      <div className="lane-head">
        <span className="kicker ko">만들어진 파일</span>
        <span className="mono">{`MP4 · H.264 · 합계 ${totalClipSecondsText(clips)}초`}</span>
      </div>
      <div className="clip-rows">
        {clips.map((clip) => (
          <div key={clip.index} className="clip-row">
            <span className="mono index">{String(clip.index).padStart(2, "0")}</span>
            <span className={`bar lane-${clip.kind}`} aria-hidden="true" />
            <span className="name">{stepKindLabel(clip.kind)}</span>
            <span className="mono length">{clipLengthText(clip)}</span>
            <span className="mono file">{clip.fileName}</span>
          </div>
        ))}
      </div>
    </section>
  );
}
