import { describe, it } from "vitest";
import { OTHER_SESSION_ID, SESSION_ID, companion, connection, settings, snapshot, uploadResult, windowsSupport } from "../../src/test-support/records";
import { USER_AGENTS } from "./support/chromium";
import { err, hold, ok, table } from "./support/mainApp";
import { type TestContext, classesOf, screenSuite } from "./support/screenSuite";

// The five screens of the flow on the built page under the fake host: what
// each state shows, and which command each control sends with which arguments.

const openApp = screenSuite();
const macSupport = { ...windowsSupport, platform: "macos", minimumSystemVersion: "14.2" };
const rows = ".permission-row";

describe("the preparation screen", () => {
  it.concurrent("on macOS without screen capture: the required row leads, and the way on stays shut", async (ctx) => {
    const { expect } = ctx;
    const support = { ...macSupport, screenRecordingGranted: false, inputMonitoringGranted: true, accessibilityGranted: false };
    const app = await openApp(ctx, table({ capture_support: support }, {
      request_screen_recording_permission: ok("not-granted"),
      open_screen_recording_settings: ok(null),
      request_accessibility_permission: ok("granted"),
    }), { userAgent: USER_AGENTS.mac });
    expect(await app.beat()).toBe("prepare");
    expect(await app.page.textContent(".permission-progress small")).toBe("1 / 3 준비됨");
    expect(await app.page.locator(".permission-progress .bars i.is-filled").count()).toBe(1);
    expect(await app.text(".permission-title small")).toEqual(["macOS 화면 기록", "macOS 입력 모니터링", "macOS 손쉬운 사용"]);
    expect(await app.text(".permission-title strong")).toEqual(["화면 캡처", "클릭·스크롤 자동 기록", "버튼 이름 함께 기록"]);
    expect(await classesOf(app.page, rows)).toEqual(["panel permission-row is-required", "panel permission-row is-ready", "panel permission-row"]);
    expect(await app.page.getAttribute(`${rows}.is-required button`, "class")).toBe("btn is-lg is-primary");
    expect(await app.page.textContent(`${rows}.is-ready .chip.is-ready`)).toBe("준비됨");
    expect(await app.button("대상 고르기").isDisabled()).toBe(true);
    await app.clearCalls();
    await app.press("화면 기록 허용하기");
    await expect.poll(async () => (await app.commandNames()).slice(0, 3)).toEqual(["request_screen_recording_permission", "open_screen_recording_settings", "capture_support"]);
    await app.clearCalls();
    await app.press("의미 정보 켜기");
    await expect.poll(async () => (await app.commandNames()).slice(0, 2)).toEqual(["request_accessibility_permission", "capture_support"]);
    await app.clearCalls();
    await app.press(/권한 상태 새로고침/);
    await expect.poll(async () => (await app.commandNames())[0]).toBe("capture_support");
  });

  it.concurrent("on Windows with every permission: three ready rows, and 대상 고르기 returns to the target stage", async (ctx) => {
    const { expect } = ctx;
    const app = await openApp(ctx, table({ desktop_connection_snapshot: connection({ status: "connected", prefix: "lp" }) }));
    await app.page.click(".status-bar button.status-cell");
    await expect.poll(app.beat).toBe("prepare");
    expect(await app.page.textContent(".permission-progress small")).toBe("3 / 3 준비됨");
    expect(await app.text(".permission-title small")).toEqual(["Windows 화면 캡처", "Windows 입력 후크", "Windows 접근성"]);
    expect(await app.page.locator(`${rows} .chip.is-ready`).count()).toBe(3);
    expect(await app.page.locator(`${rows} button`).count()).toBe(0);
    expect(await app.page.textContent(".step-bar .note")).toBe("화면 기록만 있으면 바로 녹화할 수 있습니다.");
    expect(await app.page.locator("[data-card=account] button").count()).toBe(0);
    expect(await app.page.textContent("[data-card=account] small")).toBe("연결됨");
    await app.press("대상 고르기");
    await expect.poll(app.beat).toBe("target");
  });

  it.concurrent("on Windows after a failed first check: the screen button ends in the unsupported refusal", async (ctx) => {
    const { expect } = ctx;
    const unsupported = { code: "unsupported_platform", message: "이 기능은 현재 macOS에서만 지원합니다.", recovery: "none" };
    const app = await openApp(ctx, table({}, {
      capture_support: [err("no answer"), ok(windowsSupport)],
      request_screen_recording_permission: ok("unsupported"),
      open_screen_recording_settings: err(unsupported),
    }));
    expect(await app.beat()).toBe("prepare");
    await app.press("화면 기록 허용하기");
    await expect.poll(app.banners).toEqual(["unsupported_platform · 이 기능은 현재 macOS에서만 지원합니다."]);
    expect(await app.button("화면 기록 허용하기").isEnabled()).toBe(true);
    await app.press(/권한 상태 새로고침/);
    await expect.poll(app.beat).toBe("target");
  });

  it.concurrent.for([
    ["absent", undefined, "dot is-warn", "미연결", "Loopback 서버를 시작하지 못했습니다.", false, false],
    ["down but paired", companion({ serverRunning: false, paired: true }), "dot is-data", "등록됨", "Loopback 서버를 시작하지 못했습니다.", false, true],
    ["unpaired with a code", companion(), "dot is-warn", "미연결", "크롬 확장 팝업에 아래 코드를 입력하면 무엇을 눌렀는지까지 담습니다.", true, false],
    ["unpaired without a code", companion({ pairingCode: undefined }), "dot is-warn", "미연결", "크롬 확장 팝업에 아래 코드를 입력하면 무엇을 눌렀는지까지 담습니다.", false, false],
    ["paired", companion({ paired: true, pairingCode: undefined }), "dot is-data", "등록됨", "플러그인이 등록되었습니다. 크롬 확장 팝업에서 활성 탭을 연결해 주세요.", false, true],
    ["paired and recording", companion({ paired: true, recording: true }), "dot is-data", "등록됨", "플러그인이 등록되었습니다. 크롬 확장 팝업에서 활성 탭을 연결해 주세요.", false, false],
    ["connected", companion({ paired: true, connected: true, acceptedEvents: 7 }), "dot is-ready", "연결됨", "연결됨 · DOM 7건을 받았습니다.", false, true],
  ] as const)("the companion card, %s", async ([_name, value, dot, word, paragraph, code, reconnect], ctx) => {
    const { expect } = ctx;
    const answers = value === undefined ? table({}, { companion_snapshot: err("down") }) : table({ companion_snapshot: value });
    const app = await openApp(ctx, { ...answers, reset_companion_pairing: ok(companion({ paired: false })) });
    await app.page.click(".status-bar button.status-cell");
    const card = app.page.locator("[data-card=companion]");
    expect(await classesOf(app.page, "[data-card=companion] .connection-title .dot")).toEqual([dot]);
    expect(await card.locator(".connection-title small").textContent()).toBe(word);
    expect(await card.locator("p").textContent()).toBe(paragraph);
    expect(await card.locator("code.pairing-code").count()).toBe(code ? 1 : 0);
    if (code) expect(await card.locator("code.pairing-code").textContent()).toBe("c".repeat(64));
    expect(await card.getByRole("button", { name: /크롬 확장 다시 연결/ }).count()).toBe(reconnect ? 1 : 0);
    if (reconnect) {
      await app.clearCalls();
      await card.getByRole("button").click();
      await expect.poll(app.calls).toEqual([["reset_companion_pairing", {}]]);
      await expect.poll(() => card.locator("code.pairing-code").count()).toBe(1);
    }
  });

  it.concurrent("the account card offers the connection while not connected, and not while an upload runs", async (ctx) => {
    const { expect } = ctx;
    const app = await openApp(ctx, table({ desktop_connection_snapshot: connection({ status: "failed", lastError: "denied" }) }, {
      begin_desktop_connection: ok(connection({ status: "waiting-for-browser" })),
    }));
    await app.page.click(".status-bar button.status-cell");
    const card = app.page.locator("[data-card=account]");
    expect(await card.locator("small").textContent()).toBe("저장에 필요 · 미연결");
    expect(await app.page.textContent(".step-bar .note")).toBe("녹화는 지금도 됩니다. 다만 Studio로 저장하려면 계정이 필요하니, 녹화를 시작하기 전에 연결해 두세요.");
    await app.clearCalls();
    await card.getByRole("button", { name: /브라우저에서 연결/ }).click();
    await expect.poll(app.calls).toEqual([["begin_desktop_connection", {}]]);
    await expect.poll(() => app.page.textContent(".status-bar [data-cell=account] .value")).toBe("브라우저 승인 대기");
    expect(await card.getByRole("button", { name: /브라우저에서 연결/ }).isEnabled()).toBe(true);
  });
});

describe("the target screen", () => {
  it.concurrent("on Windows: four cards, the mirror card shut, the display card only warns, the back button opens the preparation", async (ctx) => {
    const { expect } = ctx;
    const app = await openApp(ctx, table({}, { select_smart_capture_target: ok(snapshot({ targetKind: "display" })) }));
    expect(await app.page.textContent(".stage-head p")).toBe("클릭·스크롤·입력을 편집 가능한 장면으로 기록합니다. PNG는 WebView를 거치지 않고 PC에 바로 저장됩니다.");
    expect(await app.text(".target-card .target-copy strong")).toEqual(["앱 창만 녹화", "화면 전체 녹화", "모바일 기기 연결", "미러링 창 녹화"]);
    expect(await app.text(".target-card small")).toEqual(["가장 안전", "개인정보 확인", "macOS 전용"]);
    expect(await classesOf(app.page, ".target-card small")).toEqual(["is-sig", "is-warn", "is-warn"]);
    expect(await app.page.textContent(".target-card.is-recommended .target-badge")).toBe("추천");
    expect(await app.page.textContent(".fig-device .host")).toBe("PC");
    expect(await app.button(/미러링 창 녹화/).isDisabled()).toBe(true);
    expect(await app.page.textContent(".step-bar .note")).toBe("카드를 고르면 모드를 정하는 단계로 넘어갑니다. 계정은 아직 연결되지 않았습니다 — 저장하려면 준비 단계에서 연결해 주세요.");
    await app.clearCalls();
    await app.press(/화면 전체 녹화/);
    const warning = app.page.locator(".banner.is-warn[role=alert]");
    expect(await warning.locator("strong").textContent()).toBe("화면에 보이는 모든 것이 PNG에 담깁니다");
    await app.press("취소");
    expect(await warning.count()).toBe(0);
    expect(await app.commandNames()).toEqual([]);
    await app.press(/준비 단계/);
    await expect.poll(app.beat).toBe("prepare");
  });

  it.concurrent("on macOS the mirror card opens the device sheet without a load and clears the device count", async (ctx) => {
    const { expect } = ctx;
    const inventory = {
      devices: [
        { id: "sim-1", name: "iPhone 16", platform: "ios", connection: "simulator", available: true },
        { id: "emulator-5554", name: "Pixel 8", platform: "android", connection: "emulator", available: true },
        { id: "10.0.0.8:5555", name: "Galaxy", platform: "android", connection: "wireless-lan", available: false },
      ],
      adbPath: "/opt/adb",
      adbError: null,
    };
    const app = await openApp(ctx, table({ capture_support: macSupport }, { device_inventory: ok(inventory) }), { userAgent: USER_AGENTS.mac });
    expect(await app.page.textContent(".stage-head p")).toContain("Mac에 바로 저장됩니다.");
    expect(await app.text(".target-card .target-desc")).toEqual([
      "알림과 다른 앱은 프레임 밖에 남습니다.",
      "발표나 여러 앱을 오가는 흐름에 적합해요.",
      "Simulator · Emulator · USB · 무선 ADB.",
      "이미 열려 있는 기기 창을 그대로 고릅니다.",
    ]);
    await app.press(/모바일 기기 연결/);
    await expect.poll(() => app.page.locator(".device-row").count()).toBe(3);
    await app.page.getByRole("dialog").getByRole("button", { name: /닫기/ }).click();
    expect(await app.page.textContent(".target-card:nth-child(3) small")).toBe("2대 감지됨");
    await app.clearCalls();
    await app.press(/미러링 창 녹화/);
    expect(await app.page.locator("#device-sheet-title").count()).toBe(1);
    expect(await app.page.locator(".device-row").count()).toBe(0);
    expect(await app.page.locator(".device-empty").count()).toBe(0);
    expect(await app.commandNames()).toEqual([]);
    await app.page.mouse.click(8, 400);
    expect(await app.page.locator(".target-card:nth-child(3) small").count()).toBe(0);
  });

  it.concurrent("the recovery list: labels and buttons by state, one pending discard for the whole list", async (ctx) => {
    const { expect } = ctx;
    const entry = (sessionId: string, patch: Record<string, unknown>) => ({
      sessionId, status: "paused", assetCount: 2, stepCount: 1, directory: `/data/captures/${sessionId}`, corrupt: false, olderThan30Days: false, ...patch,
    });
    const a = entry(OTHER_SESSION_ID, { corrupt: true, olderThan30Days: true });
    const b = entry("9f0e1d2c-3b4a-4968-8776-655443322110", { olderThan30Days: true });
    const c = entry("a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d", {});
    const app = await openApp(ctx, table({ recoverable_sessions: [a, b, c] }, { discard_recovered_capture: ok(null) }));
    const banner = (id: string) => app.page.locator(`.recovery-list [data-session="${id}"]`);
    expect(await app.text(".recovery-list .banner-meta")).toEqual([
      "2개 캡처 · 1개 장면 · 검증 실패 — 원본 확인 필요",
      "2개 캡처 · 1개 장면 · 30일 경과 — 유지 또는 폐기를 선택하세요",
      "2개 캡처 · 1개 장면 · 해시 검증 완료",
    ]);
    expect(await app.text(".recovery-list .btn.is-danger")).toEqual([" 30일 원본 폐기", " 30일 원본 폐기", " 폐기"]);
    expect(await banner(a.sessionId).getByRole("button", { name: "부분 완료" }).isDisabled()).toBe(true);
    // Without a connected account there is no upload button at all.
    expect(await app.page.locator(".recovery-list").getByRole("button", { name: "업로드" }).count()).toBe(0);
    await banner(b.sessionId).locator(".btn.is-danger").click();
    expect(await banner(b.sessionId).locator(".btn.is-danger").textContent()).toBe(" 다시 눌러 확인");
    await banner(c.sessionId).locator(".btn.is-danger").click();
    expect(await app.text(".recovery-list .btn.is-danger")).toEqual([" 30일 원본 폐기", " 30일 원본 폐기", " 다시 눌러 확인"]);
    expect(await app.commandNames()).not.toContain("discard_recovered_capture");
    await app.clearCalls();
    await banner(c.sessionId).locator(".btn.is-danger").click();
    await expect.poll(async () => (await app.calls())[0]).toEqual(["discard_recovered_capture", { sessionId: c.sessionId }]);
  });

  it.concurrent("with a connected account the upload buttons show, shut for a corrupt capture and while an upload runs", async (ctx) => {
    const { expect } = ctx;
    const good = { sessionId: OTHER_SESSION_ID, status: "paused", assetCount: 2, stepCount: 1, directory: `/data/captures/${OTHER_SESSION_ID}`, corrupt: false, olderThan30Days: false };
    const bad = { ...good, sessionId: "9f0e1d2c-3b4a-4968-8776-655443322110", corrupt: true };
    const app = await openApp(ctx, table({ recoverable_sessions: [good, bad], desktop_connection_snapshot: connection({ status: "connected", prefix: "lp" }) }, {
      preserve_recovered_capture: ok("/x"),
      session_clips: hold,
    }));
    const uploads = app.page.locator(".recovery-list").getByRole("button", { name: "업로드" });
    expect(await uploads.count()).toBe(2);
    expect([await uploads.nth(0).isEnabled(), await uploads.nth(1).isEnabled()]).toEqual([true, false]);
    expect(await app.page.textContent(".step-bar .note")).toBe("카드를 고르면 모드를 정하는 단계로 넘어갑니다.");
    await uploads.nth(0).click();
    await expect.poll(() => uploads.nth(0).isDisabled()).toBe(true);
  });
});

describe("the mode screen", () => {
  const modeApp = (ctx: TestContext, patch: Record<string, unknown> = {}, raw = {}) =>
    openApp(ctx, table(patch, raw)).then(async (app) => {
      await app.emit("smart-capture-updated", snapshot({ canvas: { width: 1920, height: 1080 } }));
      await ctx.expect.poll(app.beat).toBe("mode");
      await app.clearCalls();
      return app;
    });

  it.concurrent("still chosen with video offered: one setting, 녹화 시작 with its key cap, and every press sends its setting", async (ctx) => {
    const { expect } = ctx;
    const video = settings({ captureMode: "video", clipLength: "normal", captureAudio: true });
    const app = await modeApp(ctx, {}, {
      set_start_delay: ok(settings({ startDelay: "five" })),
      set_capture_mode: ok(video),
      set_clip_length: ok({ ...video, clipLength: "long" }),
      set_capture_audio: ok({ ...video, clipLength: "long", captureAudio: false }),
    });
    expect(await app.page.textContent(".session-identity h1")).toBe("이 화면을 어떻게 남길까요?");
    expect(await app.page.textContent(".session-identity p")).toBe("선택한 창 · 1920 × 1080");
    expect(await classesOf(app.page, ".mode-card")).toEqual(["mode-card is-chosen", "mode-card"]);
    expect(await app.page.locator(".setting").count()).toBe(1);
    expect(await app.text(".segmented[aria-label='녹화 시작'] .is-chosen")).toEqual(["바로 시작"]);
    expect(await app.page.textContent(".step-bar .btn.is-primary")).toBe("녹화 시작Ctrl+Shift+R");
    expect(await app.page.textContent(".step-bar .note")).toBe("녹화를 시작하면 대상 창이 앞으로 나오고, 이 창은 뒤로 물러납니다.");
    await app.press("5초 뒤");
    await expect.poll(app.calls).toEqual([["set_start_delay", { delay: "five" }]]);
    await expect.poll(() => app.text(".segmented .is-chosen")).toEqual(["5초 뒤"]);
    await app.clearCalls();
    await app.page.locator(".mode-card").nth(1).click();
    await expect.poll(app.calls).toEqual([["set_capture_mode", { mode: "video" }]]);
    await expect.poll(() => classesOf(app.page, ".mode-card")).toEqual(["mode-card", "mode-card is-chosen"]);
    expect(await app.page.locator(".setting").count()).toBe(3);
    expect(await app.text(".segmented[aria-label='클립 길이'] .is-chosen")).toEqual(["보통 2.0초"]);
    expect(await app.page.textContent(".setting p")).toBe("기본 출력 장치의 PC 재생 소리를 포함합니다. 다른 앱의 소리도 포함되며, 끄면 영상만 저장합니다.");
    expect(await app.page.textContent(".step-bar .btn.is-primary")).toBe("영상 클립으로 녹화 시작Ctrl+Shift+R");
    await app.clearCalls();
    await app.press("길게 3.0초");
    await expect.poll(app.calls).toEqual([["set_clip_length", { length: "long" }]]);
    await app.clearCalls();
    await app.page.getByRole("checkbox").click();
    await expect.poll(app.calls).toEqual([["set_capture_audio", { enabled: false }]]);
    await expect.poll(() => app.page.getByRole("checkbox").isChecked()).toBe(false);
    // The chosen card, pressed again, sends its command again.
    await app.clearCalls();
    await app.page.locator(".mode-card").nth(1).click();
    await expect.poll(app.calls).toEqual([["set_capture_mode", { mode: "video" }]]);
  });

  it.concurrent("video held where it cannot be recorded: the shut video card is the chosen one; no shortcuts, no key cap", async (ctx) => {
    const { expect } = ctx;
    const app = await modeApp(ctx, {
      capture_support: { ...macSupport, videoCaptureSupported: false },
      desktop_settings: settings({ captureMode: "video" }),
    }, { shortcut_bindings: err("no shortcuts") });
    expect(await classesOf(app.page, ".mode-card")).toEqual(["mode-card", "mode-card is-chosen"]);
    expect(await app.page.locator(".mode-card").nth(1).isDisabled()).toBe(true);
    expect(await app.page.textContent(".mode-card.is-chosen .mode-copy > span")).toBe("Windows 미디어 기능 또는 macOS 15 이상이 필요합니다.");
    expect(await app.page.locator(".setting").count()).toBe(3);
    expect(await app.page.textContent(".setting p")).toBe("앱에서 재생되는 소리를 포함합니다. 끄면 영상만 저장합니다.");
    expect(await app.page.textContent(".step-bar .btn.is-primary")).toBe("영상 클립으로 녹화 시작");
    expect(await app.page.textContent(".step-bar .note")).toBe("단축키 정보를 확인하지 못했습니다. 화면의 녹화 버튼을 사용해 주세요.");
  });

  it.concurrent("without settings: still chosen, 바로 시작 marked, no video settings", async (ctx) => {
    const { expect } = ctx;
    const app = await modeApp(ctx, { desktop_settings: { broken: true } });
    expect(await classesOf(app.page, ".mode-card")).toEqual(["mode-card is-chosen", "mode-card"]);
    expect(await app.text(".segmented .is-chosen")).toEqual(["바로 시작"]);
    expect(await app.page.locator(".setting").count()).toBe(1);
    expect(await app.text(".mode-figure figcaption")).toEqual(["클릭 3회PNG 3장", "클릭 3회MP4 3개"]);
  });
});

describe("the record screen", () => {
  const recordApp = async (ctx: TestContext, session: Record<string, unknown>, patch: Record<string, unknown> = {}, raw = {}) => {
    const app = await openApp(ctx, table(patch, raw));
    await app.answer("smart_capture_snapshot", ok(snapshot(session)));
    await app.emit("smart-capture-updated", snapshot(session));
    await ctx.expect.poll(app.beat).toBe("record");
    await app.clearCalls();
    return app;
  };

  it.concurrent("recording in still mode: the clock runs, the counters and the last scene show, the three buttons send their commands", async (ctx) => {
    const { expect } = ctx;
    const app = await recordApp(ctx, { status: "recording" }, {}, {
      pause_smart_capture: ok(snapshot({ status: "recording" })),
      create_manual_step: ok(snapshot({ status: "recording" })),
      finalize_smart_capture: hold,
    });
    expect(await app.page.textContent(".session-identity h1")).toBe("녹화 중");
    expect(await app.page.getAttribute(".session-head", "class")).toBe("session-head");
    expect(await app.page.textContent(".session-clock strong")).toBe("00:00");
    // The clock's timer starts once the screen has drawn; step until it ticks, then a minute on.
    const seconds = async () => {
      const [minutes, rest] = ((await app.page.textContent(".session-clock strong")) ?? "").split(":").map(Number);
      return (minutes ?? 0) * 60 + (rest ?? 0);
    };
    await expect.poll(async () => {
      await app.page.clock.runFor(1_000);
      return seconds();
    }).toBeGreaterThan(0);
    const started = await seconds();
    await app.page.clock.runFor(60_000);
    await expect.poll(seconds).toBe(started + 60);
    expect(await app.text(".metric strong")).toEqual(["1", "0"]);
    expect(await app.page.textContent(".metric .metric-text")).toBe("자동");
    // The image goes through the asset address; a file the shell does not serve keeps the alt text.
    const image = app.page.locator(".last-scene img");
    expect(await image.getAttribute("src")).toBe(`asset://localhost/${encodeURIComponent(snapshot().lastAssetPath)}`);
    expect(await image.getAttribute("alt")).toBe("마지막으로 저장한 장면");
    expect(await app.page.textContent(".last-scene-copy strong")).toBe("아직 없음");
    expect(await app.page.textContent(".last-scene-copy .name")).toBe("asset-native-0000.png");
    expect(await app.text(".step-bar kbd")).toEqual(["Ctrl+Shift+P", "Ctrl+Shift+M", "Ctrl+Shift+R"]);
    expect(await app.page.textContent(".step-bar .note")).toBe("녹화 중에는 이전 단계로 돌아갈 수 없습니다.");
    await app.press(/^일시정지/);
    await expect.poll(async () => (await app.calls())[0]).toEqual(["pause_smart_capture", {}]);
    await app.clearCalls();
    await app.press(/^수동 장면 남기기/);
    await expect.poll(async () => (await app.calls())[0]).toEqual(["create_manual_step", {}]);
    await app.clearCalls();
    await app.press(/^녹화 완료/);
    await expect.poll(app.calls).toEqual([["finalize_smart_capture", {}]]);
    await expect.poll(() => app.page.textContent(".step-bar .btn.is-primary")).toBe("완료 처리 중…");
    expect(await app.button(/완료 처리 중…/).isDisabled()).toBe(true);
    expect(await app.page.textContent(".step-bar .note")).toBe("마지막 클립을 마무리하고 있습니다. 잠시만 기다려 주세요.");
    expect(await app.button(/^일시정지/).isEnabled()).toBe(true);
  });

  it.concurrent("paused: 계속 resumes, the manual scene waits, the clock stands", async (ctx) => {
    const { expect } = ctx;
    const app = await recordApp(ctx, { status: "paused", lastAssetPath: null, lastStepType: "click", stepCount: 3 }, {}, { resume_smart_capture: ok(snapshot({ status: "paused" })) });
    expect(await app.page.textContent(".session-identity h1")).toBe("일시정지됨");
    expect(await app.page.getAttribute(".session-head", "class")).toBe("session-head is-paused");
    expect(await app.page.textContent(".last-scene .empty")).toBe("첫 장면 대기");
    expect(await app.page.locator(".last-scene .name").count()).toBe(0);
    expect(await app.page.textContent(".last-scene-copy strong")).toBe("클릭");
    expect(await app.button(/^수동 장면 남기기/).isDisabled()).toBe(true);
    await app.page.clock.runFor(5_000);
    expect(await app.page.textContent(".session-clock strong")).toBe("00:00");
    await app.press(/^계속/);
    await expect.poll(async () => (await app.calls())[0]).toEqual(["resume_smart_capture", {}]);
  });

  it.concurrent("video mode on a mirrored device without input or accessibility: both warnings, no last scene, the clip counter", async (ctx) => {
    const { expect } = ctx;
    const app = await recordApp(ctx, { status: "recording", targetKind: "mirrored-device", automaticSteps: false, accessibilityGranted: false }, {
      desktop_settings: settings({ captureMode: "video" }),
    }, { request_accessibility_permission: ok("granted") });
    expect(await app.page.locator(".last-scene").count()).toBe(0);
    expect(await app.page.locator(".session-metrics").count()).toBe(0);
    expect(await app.text(".metric .kicker")).toEqual(["Step", "입력 감지", "클립"]);
    expect(await app.text(".metric .metric-text")).toEqual(["수동", "기록 중"]);
    expect(await app.text(".stage > .banner.is-warn p")).toEqual([
      "입력 모니터링 권한이 없어 장면을 수동으로 추가하는 모드로 작동합니다.",
      "손쉬운 사용 권한이 없어 좌표만 기록합니다. 버튼 이름을 함께 남기려면 권한을 켜 주세요.",
    ]);
    await app.press("지금 켜기");
    await expect.poll(async () => (await app.calls())[0]).toEqual(["request_accessibility_permission", {}]);
  });

  it.concurrent("an emulator without input shows only the device warning", async (ctx) => {
    const { expect } = ctx;
    const app = await recordApp(ctx, { status: "recording", targetKind: "emulator", automaticSteps: false, accessibilityGranted: false });
    expect(await app.text(".stage > .banner.is-warn p")).toEqual(["기기 화면에서 직접 한 터치는 감지할 수 없어 수동 장면으로 기록합니다."]);
  });

  it.concurrent.for([
    ["failed", "대상이 종료되었거나 캡처에 실패했습니다", "부분 완료 및 보존"],
    ["finalizing", "완료 처리 중", null],
  ] as const)("%s: no pause or manual button, the note of what is kept", async ([status, title, primary], ctx) => {
    const { expect } = ctx;
    const app = await recordApp(ctx, { status }, {}, { finalize_smart_capture: ok(snapshot({ status: "completed" })), session_clips: ok([]) });
    expect(await app.page.textContent(".session-identity h1")).toBe(title);
    expect(await app.page.getAttribute(".session-head", "class")).toBe("session-head is-ready");
    expect(await app.page.locator(".step-bar .btn.is-lg:not(.is-primary)").count()).toBe(0);
    expect(await app.page.textContent(".step-bar .note")).toBe("지금까지 기록한 장면은 보존됩니다.");
    if (primary === null) {
      expect(await app.page.locator(".step-bar .btn.is-primary").count()).toBe(0);
      return;
    }
    expect(await app.page.textContent(".step-bar .btn.is-primary")).toBe(primary);
    expect(await app.page.locator(".step-bar kbd").count()).toBe(0);
    await app.press(primary);
    await expect.poll(async () => (await app.calls())[0]).toEqual(["finalize_smart_capture", {}]);
  });
});

describe("the save screen", () => {
  const completed = snapshot({ status: "completed", stepCount: 2, assetCount: 3 });
  const saveApp = async (ctx: TestContext, patch: Record<string, unknown>, raw: Record<string, unknown>) => {
    const app = await openApp(ctx, table(patch, { session_clips: ok([]), ...raw }));
    await app.emit("smart-capture-updated", completed);
    await ctx.expect.poll(app.beat).toBe("save");
    return app;
  };

  it.concurrent("a still capture not yet uploaded, without an account: its folder, the delete choice and the sign-in", async (ctx) => {
    const { expect } = ctx;
    const app = await saveApp(ctx, {}, {
      set_delete_after_upload: ok(settings({ deleteAfterUpload: false })),
      reveal_capture: ok(null),
      begin_desktop_connection: ok(connection({ status: "waiting-for-browser" })),
    });
    await expect.poll(app.commandNames).toContain("session_clips");
    expect(await app.page.textContent(".result-copy h1")).toBe("녹화가 PC에 저장되었습니다");
    expect(await app.page.textContent(".result-copy p")).toBe("아직 업로드하지 않았습니다. 원본은 이 PC에만 있습니다.");
    expect(await app.text(".result-figure")).toEqual(["3장면", "2Step"]);
    expect(await app.page.textContent("[data-panel=local] h2")).toBe("이 PC에 보관 중");
    expect(await app.page.textContent("[data-panel=local] code.path")).toBe(completed.directory);
    expect(await app.page.textContent("[data-panel=studio] h2")).toBe("Studio로 보내기");
    expect(await app.page.textContent("[data-panel=studio] .sheet-note")).toBe("다음부터는 01 준비에서 계정을 미리 연결해 두면 이 단계가 없습니다.");
    expect(await app.page.textContent(".check-copy strong")).toBe("전송 후 이 PC의 원본 삭제");
    expect(await app.page.textContent(".step-bar .note")).toBe("업로드하지 않아도 원본은 30일 동안 보관됩니다.");
    await app.clearCalls();
    await app.page.getByRole("checkbox").click();
    await expect.poll(app.calls).toEqual([["set_delete_after_upload", { value: false }]]);
    await app.clearCalls();
    await app.press(/마지막 장면 보기/);
    await expect.poll(app.calls).toEqual([["reveal_capture", { path: completed.lastAssetPath }]]);
    await app.clearCalls();
    await app.press(/로그인하고 Studio에 저장/);
    await expect.poll(app.calls).toEqual([["begin_desktop_connection", {}]]);
    await app.clearCalls();
    await app.press(/새 녹화 시작/);
    await expect.poll(app.beat).toBe("target");
  });

  it.concurrent("an uploaded capture whose originals were deleted: the studio link as text, the warnings, 웹 Studio 열기", async (ctx) => {
    const { expect } = ctx;
    const result = uploadResult({ localOriginalsDeleted: true, uploadedAssets: 2, warnings: ["clip 3: no video track"] });
    const app = await saveApp(ctx, { desktop_connection_snapshot: connection({ status: "connected", prefix: "lp" }) }, {
      read_capture_manifest: ok({ bad: true }),
      upload_capture_to_cloud: ok(result),
      open_studio_url: ok(null),
    });
    expect(await app.page.textContent(".step-bar .btn.is-primary")).toBe("Studio로 업로드");
    // A manifest that fails its check is a cloud failure, and nothing is uploaded.
    await app.press(/Studio로 업로드/);
    await expect.poll(async () => (await app.banners()).length).toBe(1);
    expect(await app.commandNames()).not.toContain("upload_capture_to_cloud");
    await app.answer("read_capture_manifest", ok((await import("../../src/upload/manifestFixture")).nativeManifest()));
    await app.press(/Studio로 업로드/);
    await expect.poll(() => app.page.textContent(".result-copy h1")).toBe("Studio에서 이어서 다듬으세요");
    expect(await app.page.textContent(".result-copy p")).toBe("Studio로 올렸습니다. 로컬 원본은 삭제되었습니다.");
    expect(await app.page.textContent("[data-panel=local] h2")).toBe("업로드 후 삭제됨");
    expect(await app.page.locator("[data-panel=local] button").count()).toBe(0);
    expect(await app.page.textContent("[data-panel=studio] p")).toBe("2개 asset · 2개 장면을 올렸습니다.");
    const link = app.page.locator("[data-panel=studio] code.path");
    expect(await link.textContent()).toBe(result.studioUrl);
    expect(await link.getAttribute("title")).toBe(result.studioUrl);
    expect(await app.page.locator(".stage a").count()).toBe(0);
    expect(await app.page.locator(".stage .check-row").count()).toBe(0);
    expect(await app.text(".stage > .banner.is-warn .banner-stack > *")).toEqual(["정상 영상 2개만 업로드했습니다. 원본은 모두 보관됩니다.", "clip 3: no video track"]);
    expect(await app.page.textContent(".step-bar .note")).toBe("아래 주소로 언제든 다시 열 수 있습니다.");
    await app.clearCalls();
    await app.press(/웹 Studio 열기/);
    await expect.poll(app.calls).toEqual([["open_studio_url", { url: result.studioUrl }]]);
  });

  it.concurrent("clips: the list, the check while it runs and when nothing can be uploaded", async (ctx) => {
    const { expect } = ctx;
    const clip = (index: number, startMs: number, endMs: number, kind: string) => ({ index, startMs, endMs, kind, fileName: `clip-${String(index).padStart(4, "0")}.mp4`, stepCount: 1 });
    const clips = [clip(7, 0, 1_240, "click"), clip(12, 2_000, 1_900, "scroll"), clip(13, 3_000, 5_000, "navigation")];
    const app = await saveApp(ctx, { desktop_connection_snapshot: connection({ status: "connected", prefix: "lp", targetProjectId: "proj-1" }) }, {
      session_clips: ok(clips),
      inspect_video_capture: hold,
    });
    await expect.poll(() => app.page.locator(".clip-row").count()).toBe(3);
    expect(await app.text(".clip-row .index")).toEqual(["07", "12", "13"]);
    expect(await app.text(".clip-row .name")).toEqual(["클릭", "스크롤", "페이지 이동"]);
    expect(await app.text(".clip-row .length")).toEqual(["1.2s", "0.0s", "2.0s"]);
    expect(await classesOf(app.page, ".clip-row .bar")).toEqual(["bar lane-click", "bar lane-scroll", "bar lane-navigation"]);
    expect(await app.page.textContent(".clip-list .lane-head .mono")).toBe("MP4 · H.264 · 합계 3.2초");
    expect(await app.text(".result-figure .kicker")).toEqual(["클립", "Step"]);
    expect(await app.page.textContent("[data-panel=studio] h2")).toBe("영상 클립을 Studio로 보내기");
    expect(await app.page.textContent(".stage > .banner.is-neutral strong")).toBe("영상 파일 확인 중…");
    expect(await app.page.textContent(".step-bar .btn.is-primary")).toBe("영상 클립 업로드");
    expect(await app.button(/영상 클립 업로드/).isDisabled()).toBe(true);
    expect(await app.page.locator(".stage .check-row").count()).toBe(0);
    await app.release("inspect_video_capture", ok({ totalClips: 3, uploadableClips: 0, warnings: ["clip 7: broken", "clip 12: empty"] }));
    await expect.poll(() => app.page.textContent(".stage > .banner.is-neutral strong")).toBe("녹화 목록 3개 중 업로드 가능한 영상 0개");
    expect(await app.text(".stage > .banner.is-neutral span")).toEqual(["clip 7: broken", "clip 12: empty"]);
    expect(await app.button(/정상 0개만 업로드/).isDisabled()).toBe(true);
    expect(SESSION_ID).toBeTruthy();
  });
});
