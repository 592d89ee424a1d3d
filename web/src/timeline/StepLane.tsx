import type { CSSProperties } from "react";
import type { NativeStepType } from "../records/words";
import { formatClock } from "./formatClock";
import { type StepTimeline, segmentWeight, stepKindLabel, timelineSegments } from "./stepTimeline";

export type LaneUnit = "장면" | "클립";

interface Props {
  assetCount: number;
  /** Always the timeline's elapsed time at nowMs. */
  elapsedMs: number;
  /** The lane runs: a playhead is drawn and the empty lane waits for the first block. */
  live: boolean;
  nowMs: number;
  timeline: StepTimeline;
  unit: LaneUnit;
}

const LEGEND: readonly [NativeStepType, string][] = [
  ["click", "클릭"],
  ["scroll", "스크롤"],
  ["input", "입력"],
  ["manual", "수동"],
];

const RULER_FRACTIONS = [0, 0.25, 0.5, 0.75];
const MAX_SCENE_TICKS = 48;

const laneColour = (kind: NativeStepType) => `var(--lane-${kind})`;

// The horizontal lane of step segments that the record and save screens
// draw from the page's own timeline.
export function StepLane({ assetCount, elapsedMs, live, nowMs, timeline, unit }: Props) {
  const segments = timelineSegments(timeline, nowMs);
  const latest = segments.reduce((found, segment, index) => (segment.pending ? found : index), -1);
  const tickCount = Math.min(assetCount, MAX_SCENE_TICKS);
  const trackStyle = { "--lane-clip-count": segments.length } as CSSProperties;
  return (
    <section className="step-lane panel" aria-label="장면 타임라인">
      <div className="lane-head">
        <span className="kicker ko">{unit} 타임라인</span>
        <div className="lane-legend">
          {LEGEND.map(([kind, label]) => (
            <span key={kind}>
              <i style={{ background: laneColour(kind) }} />
              {label}
            </span>
          ))}
        </div>
      </div>
      <div className="lane-body">
        <div className="lane-scroll">
          <div className="lane-track" style={trackStyle}>
            <div className="lane-ruler" aria-hidden="true">
              {elapsedMs > 0 &&
                RULER_FRACTIONS.map((fraction) => (
                  <span key={fraction} style={{ left: `${fraction * 100}%` }}>
                    {formatClock(elapsedMs * fraction)}
                  </span>
                ))}
            </div>
            {elapsedMs > 0 && segments.length > 0 ? (
              <div className="lane-clips">
                {segments.map((segment, index) => {
                  const flex = `${segmentWeight(segment, elapsedMs)} 1 0`;
                  if (segment.pending) {
                    return (
                      <div key={segment.key} className="clip is-pending" style={{ flex }}>
                        <span>기록 중</span>
                      </div>
                    );
                  }
                  const style = { flex, ...(segment.kind === null ? {} : { "--clip-cap": laneColour(segment.kind) }) } as CSSProperties;
                  return (
                    <div key={segment.key} className={index === latest ? "clip is-latest" : "clip"} style={style}>
                      <strong>{segment.kind === null ? "장면" : stepKindLabel(segment.kind)}</strong>
                      <time>{formatClock(segment.endMs)}</time>
                    </div>
                  );
                })}
                {live && <span className="playhead" aria-hidden="true" />}
              </div>
            ) : (
              <p className="lane-empty">{live ? `첫 ${unit}을 기다리는 중입니다.` : `이 실행에서 기록한 ${unit}이 없습니다.`}</p>
            )}
          </div>
        </div>
        {assetCount > 0 && (
          <div className="scene-strip">
            <div className="scene-ticks" aria-hidden="true">
              {Array.from({ length: tickCount }, (_, tick) => (
                <i
                  key={tick}
                  className={[tick % 4 === 0 ? "is-major" : "", tick >= tickCount - 3 ? "is-recent" : ""].filter(Boolean).join(" ") || undefined}
                />
              ))}
            </div>
            <small>장면 {assetCount} · 600ms 이상 간격으로 저장</small>
          </div>
        )}
      </div>
    </section>
  );
}
