import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { SessionSnapshot } from "../records/records";
import { type LaneUnit, StepLane } from "./StepLane";
import { type StepTimeline, advanceStepTimeline, newStepTimeline, timelineElapsedMs } from "./stepTimeline";

afterEach(cleanup);

const ID = "0b8e3f7c-4b1d-4c2e-9a3f-6d5e4c3b2a10";
const snap = (status: SessionSnapshot["status"], stepCount: number, lastStepType: SessionSnapshot["lastStepType"] = "click") =>
  ({ sessionId: ID, status, stepCount, lastStepType }) as SessionSnapshot;

function lane(timeline: StepTimeline, nowMs: number, { live = true, assetCount = 0, unit = "장면" }: { live?: boolean; assetCount?: number; unit?: LaneUnit } = {}) {
  return render(<StepLane assetCount={assetCount} elapsedMs={timelineElapsedMs(timeline, nowMs)} live={live} nowMs={nowMs} timeline={timeline} unit={unit} />)
    .container;
}

describe("StepLane", () => {
  it("just after a page load during a recording waits for its first block, then shows the earlier steps at 0:00", () => {
    const loaded = advanceStepTimeline(undefined, snap("recording", 2), 10_000);
    expect(lane(loaded, 10_000).querySelector(".lane-empty")?.textContent).toBe("첫 장면을 기다리는 중입니다.");
    cleanup();
    const later = lane(loaded, 11_000);
    expect([...later.querySelectorAll(".clip")].map((clip) => [clip.className, clip.textContent])).toEqual([
      ["clip", "클릭0:00"],
      ["clip is-latest", "클릭0:00"],
      ["clip is-pending", "기록 중"],
    ]);
    expect(later.querySelector(".lane-clips > :last-child")?.className).toBe("playhead");
    expect([...later.querySelectorAll(".lane-ruler span")].map((span) => span.textContent)).toEqual(["0:00", "0:00", "0:00", "0:00"]);
  });

  it("a paused lane keeps its tail but has no playhead", () => {
    const recording = advanceStepTimeline(advanceStepTimeline(undefined, snap("recording", 0), 0), snap("recording", 1), 3_000);
    const t = advanceStepTimeline(recording, snap("paused", 1), 8_000);
    const container = lane(t, 20_000, { live: false });
    expect(container.querySelector(".playhead")).toBeNull();
    expect([...container.querySelectorAll(".clip")].map((clip) => [clip.className, clip.textContent])).toEqual([
      ["clip is-latest", "클릭0:03"],
      ["clip is-pending", "기록 중"],
    ]);
    expect([...container.querySelectorAll(".lane-ruler span")].map((span) => span.textContent)).toEqual(["0:00", "0:02", "0:04", "0:06"]);
    expect(container.querySelector(".clip")?.getAttribute("style")).toContain("--clip-cap: var(--lane-click)");
  });

  it.each([
    [true, "클립", "첫 클립을 기다리는 중입니다."],
    [false, "장면", "이 실행에서 기록한 장면이 없습니다."],
  ] as const)("an empty lane, live %s, of %s reads %s", (live, unit, text) => {
    expect(lane(newStepTimeline(ID), 0, { live, unit }).querySelector(".lane-empty")?.textContent).toBe(text);
  });

  it.each([
    [2, 2, [0], [0, 1]],
    [100, 48, [0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44], [45, 46, 47]],
  ])("draws %i assets as %i scene ticks", (assetCount, ticks, major, recent) => {
    const container = lane(newStepTimeline(ID), 0, { assetCount });
    const all = [...container.querySelectorAll(".scene-ticks i")];
    expect(all).toHaveLength(ticks);
    expect(all.flatMap((tick, index) => (tick.classList.contains("is-major") ? [index] : []))).toEqual(major);
    expect(all.flatMap((tick, index) => (tick.classList.contains("is-recent") ? [index] : []))).toEqual(recent);
    expect(container.querySelector(".scene-strip small")?.textContent).toBe(`장면 ${assetCount} · 600ms 이상 간격으로 저장`);
  });

  it("has no scene strip without assets, and its legend and caption in order", () => {
    const container = lane(newStepTimeline(ID), 0);
    expect(container.querySelector(".scene-strip")).toBeNull();
    expect(container.querySelector(".kicker")?.textContent).toBe("장면 타임라인");
    expect([...container.querySelectorAll(".lane-legend span")].map((entry) => entry.textContent)).toEqual(["클릭", "스크롤", "입력", "수동"]);
    expect(container.querySelector("section")?.getAttribute("aria-label")).toBe("장면 타임라인");
  });
});
