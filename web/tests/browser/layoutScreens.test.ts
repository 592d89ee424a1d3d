import { describe, it } from "vitest";
import { OTHER_SESSION_ID, companion, connection, settings, snapshot, uploadResult, windowsSupport } from "../../src/test-support/records";
import { nativeManifest } from "../../src/upload/manifestFixture";
import { USER_AGENTS } from "./support/chromium";
import type { AnswerTable } from "./support/fakeHost";
import { type App, VIEWPORTS, ok, overlappingControls, table } from "./support/mainApp";
import { screenRuleFaults } from "./support/sharedRules";
import { screenSuite, screenshotPath } from "./support/screenSuite";

// Every screen and sheet at the default window size and at the minimum one:
// no control overlaps another or leaves the window, the bars' controls stay
// whole and apart, no text leaves its box, one-line texts keep their line,
// clipped labels are whole or hidden, nothing of the stage shows below the
// step bar, and every text keeps the page's type. Each case keeps its screenshot under test-output/ for a person
// to look at.

const openApp = screenSuite();
const macSupport = { ...windowsSupport, platform: "macos", inputMonitoringGranted: false, accessibilityGranted: false };
const recovery = { sessionId: OTHER_SESSION_ID, status: "paused", assetCount: 12, stepCount: 9, directory: `/data/captures/${OTHER_SESSION_ID}`, corrupt: false, olderThan30Days: true };
const clips = [1, 2, 3].map((index) => ({ index, kind: "click", startMs: index * 1_000, endMs: index * 1_000 + 1_200, fileName: `clip-${String(index).padStart(4, "0")}-a-rather-long-file-name.mp4`, stepCount: 1 }));
const longWindows = Array.from({ length: 5 }, (_, index) => ({ id: String(index), title: `창 ${index} — 긴 제목의 문서 창입니다`, appName: "EXCEL", width: 1920, height: 1080, preview: null }));
const devices = {
  devices: [
    { id: "sim-1", name: "iPhone 16 Pro Max", platform: "ios", connection: "simulator", available: true },
    { id: "R58M", name: "Galaxy Tab S9 Ultra", platform: "android", connection: "wireless-lan", available: false },
  ],
  adbPath: "/Users/kim/Library/Android/sdk/platform-tools/adb",
  adbError: "adb server version (41) doesn't match this client (40); killing...",
};

interface Case {
  name: string;
  answers: AnswerTable;
  userAgent?: string;
  arrange: (app: App) => Promise<void>;
  /** Computed styles the screen's parts must show, tokens written as var(). */
  looks?: Record<string, Record<string, string>>;
  /** Groups of parts that must sit on one line: each selector's matches share their vertical centre. */
  oneRow?: string[];
}

// Each property of the first element that matches, beside what the wanted
// value computes to on a probe in the same page.
async function looksOf(page: App["page"], selector: string, wanted: Record<string, string>) {
  return page.evaluate(
    ([sel, want]) => {
      const el = document.querySelector(sel);
      if (el === null) return { selector: sel, missing: true };
      const probe = document.createElement("div");
      document.body.append(probe);
      const out: Record<string, string[]> = {};
      for (const [prop, value] of Object.entries(want)) {
        probe.style.setProperty(prop, value);
        out[prop] = [getComputedStyle(el).getPropertyValue(prop), getComputedStyle(probe).getPropertyValue(prop)];
      }
      probe.remove();
      return { selector: sel, ...out };
    },
    [selector, wanted] as const,
  );
}

const centresOf = (page: App["page"], selector: string) =>
  page.locator(selector).evaluateAll((elements) =>
    elements.map((el) => {
      const box = el.getBoundingClientRect();
      return box.top + box.height / 2;
    }),
  );

const connected = connection({ status: "connected", prefix: "lp" });

const CASES: Case[] = [
  {
    name: "prepare",
    answers: table({ capture_support: { ...macSupport, screenRecordingGranted: false }, companion_snapshot: companion() }),
    userAgent: USER_AGENTS.mac,
    arrange: async () => undefined,
  },
  {
    name: "target",
    answers: table({ recoverable_sessions: [recovery], desktop_connection_snapshot: connected }, { capture_window_options: ok([]) }),
    arrange: async (app) => {
      await app.press(/화면 전체 녹화/);
    },
    // The recovery banner keeps its one row: dot, title, meta, buttons.
    oneRow: [".recovery-list .banner > .dot, .recovery-list .banner > .btn"],
  },
  {
    // A session the program cannot capture (Wayland): every desktop card is
    // disabled, and the capture banner says why.
    name: "target-x11-only",
    answers: table({ capture_support: { ...windowsSupport, supported: false } }),
    userAgent: USER_AGENTS.linuxWebKit,
    arrange: async (app) => {
      await app.captureBanner().waitFor();
    },
  },
  {
    name: "mode-video",
    answers: table({ desktop_settings: settings({ captureMode: "video" }) }),
    arrange: async (app) => {
      await app.emit("smart-capture-updated", snapshot({ canvas: { width: 2560, height: 1440 } }));
    },
    looks: {
      ".setting > p": { color: "var(--fg-2)", "font-size": "13px" },
      ".setting input[type=checkbox]": { "accent-color": "var(--sig)" },
    },
  },
  {
    name: "record-still",
    answers: table({ smart_capture_snapshot: snapshot({ status: "recording", automaticSteps: false, accessibilityGranted: false, lastStepType: "click", stepCount: 4, assetCount: 5 }) }),
    arrange: async (app) => {
      await app.page.clock.runFor(3_000);
    },
    // The fake host serves no scene, so the image shows its alt text.
    looks: { ".last-scene figure img": { color: "var(--fg-2)", "font-size": "12px" } },
    oneRow: [".metric > .kicker"],
  },
  {
    // Steps a fraction of a second apart give the lane its narrowest blocks.
    name: "record-quick-steps",
    answers: table({
      smart_capture_snapshot: snapshot({ status: "recording", stepCount: 0, assetCount: 1 }),
      companion_snapshot: companion({ paired: true, connected: true, acceptedEvents: 128 }),
      desktop_connection_snapshot: connection({ status: "waiting-for-browser" }),
      desktop_settings: settings({ captureMode: "video" }),
    }),
    arrange: async (app) => {
      await app.page.clock.runFor(2_000);
      const kinds = ["click", "scroll", "input", "click", "navigation", "manual", "click"];
      for (const [index, kind] of kinds.entries()) {
        await app.page.clock.runFor(index % 3 === 0 ? 1_000 : 120);
        await app.emit("smart-capture-updated", snapshot({ status: "recording", stepCount: index + 1, assetCount: index + 2, lastStepType: kind }));
      }
      await app.page.clock.runFor(600);
    },
  },
  {
    name: "save-still",
    answers: table({ smart_capture_snapshot: snapshot({ status: "completed", assetCount: 3, stepCount: 2 }) }, { session_clips: ok([]) }),
    arrange: async () => undefined,
  },
  {
    name: "save-uploaded",
    answers: table({ smart_capture_snapshot: snapshot({ status: "completed", assetCount: 3, stepCount: 2 }), desktop_connection_snapshot: connected }, {
      session_clips: ok([]),
      read_capture_manifest: ok(nativeManifest()),
      upload_capture_to_cloud: ok(uploadResult({ warnings: ["clip 2: dropped"] })),
    }),
    arrange: async (app) => {
      await app.press(/Studio로 업로드/);
      await app.page.waitForSelector("[data-panel=studio] code.path");
    },
  },
  {
    name: "save-clips",
    answers: table({ smart_capture_snapshot: snapshot({ status: "completed", assetCount: 3, stepCount: 3 }) }, {
      session_clips: ok(clips),
      inspect_video_capture: ok({ totalClips: 3, uploadableClips: 2, warnings: ["clip 3: no video track"] }),
    }),
    arrange: async (app) => {
      await app.page.waitForSelector(".clip-row");
    },
  },
  {
    name: "settings-sheet",
    answers: table({}, { desktop_settings: [ok(settings()), ok(settings({ captureRoot: "C:\\Users\\kim\\Videos\\Larkpin Captures\\captures", isDefaultRoot: false }))] }),
    arrange: async (app) => {
      await app.press(/^설정$/);
      await app.page.waitForSelector(".sheet-section-head small");
    },
    looks: { ".sheet-section-head small": { color: "var(--fg-3)", "font-size": "12px" } },
  },
  {
    name: "window-sheet",
    answers: table({}, { capture_window_options: ok(longWindows) }),
    arrange: async (app) => {
      await app.press(/앱 창만 녹화/);
      await app.page.waitForSelector(".window-tile");
    },
  },
  {
    name: "device-sheet",
    answers: table({}, { device_inventory: ok(devices) }),
    arrange: async (app) => {
      await app.press(/모바일 기기 연결/);
      await app.page.waitForSelector(".device-row");
    },
  },
  {
    name: "input-guide",
    answers: table({ capture_support: macSupport }, { prepare_input_monitoring_setup: ok({ appBundlePath: "/Applications/Larkpin Desktop.app", bundleAvailable: true, requestGranted: false }) }),
    userAgent: USER_AGENTS.mac,
    arrange: async (app) => {
      await app.page.click(".status-bar button.status-cell");
      await app.press("장면 자동 생성 켜기");
      await app.press(/설정과 Finder 열기/);
      await app.page.waitForSelector(".sheet code.path");
    },
  },
];

const SIZES = Object.entries(VIEWPORTS).map(([size, viewport]) => ({ size, viewport }));

describe("the page at both window sizes", () => {
  it.concurrent.for(CASES.flatMap((entry) => SIZES.map((size) => ({ ...entry, ...size }))))("$name at $size ($viewport.width × $viewport.height) keeps its controls, texts and type in place", async (entry, ctx) => {
    const { expect } = ctx;
    const options = entry.userAgent === undefined ? { viewport: entry.viewport } : { viewport: entry.viewport, userAgent: entry.userAgent };
    const app = await openApp(ctx, entry.answers, options);
    await entry.arrange(app);
    await app.page.evaluate(() => document.fonts.ready.then(() => undefined));
    await app.page.screenshot({ path: screenshotPath(`layout-${entry.name}-${entry.viewport.width}x${entry.viewport.height}`) });
    const scope = (await app.page.locator(".sheet").count()) > 0 ? ".sheet" : "main";
    expect(await overlappingControls(app.page, scope)).toEqual([]);
    // Soft, so that one run names every fault of the screen.
    expect.soft(await screenRuleFaults(app.page)).toEqual({ overflow: [], belowStepBar: [], type: [], barControls: [], oneLine: [], clippedLabels: [] });
    for (const [selector, wanted] of Object.entries(entry.looks ?? {})) {
      const seen = await looksOf(app.page, selector, wanted);
      const want = Object.fromEntries(Object.entries(seen).map(([key, value]) => [key, Array.isArray(value) ? [value[1], value[1]] : value]));
      expect.soft(seen).toEqual(want);
    }
    for (const selector of entry.oneRow ?? []) {
      const centres = await centresOf(app.page, selector);
      expect.soft({ selector, several: centres.length > 1, spread: Math.max(...centres) - Math.min(...centres) <= 1 }).toEqual({ selector, several: true, spread: true });
    }
    // The frame keeps its place: the status bar sits at the foot of the window.
    const status = await app.page.locator(".status-bar").boundingBox();
    expect(status === null ? undefined : Math.round(status.y + status.height)).toBe(entry.viewport.height);
  });
});
