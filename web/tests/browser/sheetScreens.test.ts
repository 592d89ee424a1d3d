import { describe, it } from "vitest";
import { windowsSupport } from "../../src/test-support/records";
import { USER_AGENTS } from "./support/chromium";
import { hold, ok, table } from "./support/mainApp";
import { classesOf, screenSuite } from "./support/screenSuite";

// The window and device pickers and the input-monitoring guide on the built
// page under the fake host.

const openApp = screenSuite();
const PNG = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

describe("the window picker", () => {
  it.concurrent("shows each window with its preview or the placeholder, reloads, and shows the empty note after an empty reload", async (ctx) => {
    const { expect } = ctx;
    const windows = [
      { id: "101", title: "보고서 초안 — 아주 긴 제목이 한 줄을 넘어가도 잘려서 보입니다", appName: "WINWORD", width: 1280, height: 720, preview: PNG },
      { id: "202", title: "계산기", appName: "", width: 320, height: 480, preview: null },
    ];
    const app = await openApp(ctx, table({}, { capture_window_options: [ok(windows), hold] }));
    await app.press(/앱 창만 녹화/);
    const sheet = app.page.getByRole("dialog", { name: "앱 창" });
    await expect.poll(() => sheet.locator(".window-tile").count()).toBe(2);
    expect(await app.page.getAttribute(".sheet", "class")).toBe("sheet");
    expect(await sheet.locator(".sheet-head p").textContent()).toBe("고른 창만 프레임에 담기고, 그 창 안에서 한 동작만 장면으로 남습니다.");
    expect(await sheet.locator(".window-thumb img").getAttribute("src")).toBe(PNG);
    expect(await sheet.locator(".window-thumb img").getAttribute("alt")).toBe("");
    expect(await sheet.locator(".window-tile").nth(1).locator(".window-thumb svg").count()).toBe(1);
    expect(await app.text(".window-identity small")).toEqual(["WINWORD · 1280 × 720", "320 × 480"]);
    expect(await sheet.locator(".sheet-foot .note").innerText()).toBe("최소화한 창은 목록에 나오지 않습니다.\n녹화 중 창을 닫으면 세션은 그때까지 담긴 장면으로 마무리됩니다.");
    await app.clearCalls();
    await sheet.getByRole("button", { name: /다시 찾기/ }).click();
    await expect.poll(app.calls).toEqual([["capture_window_options", {}]]);
    // While the reload runs the old tiles stay and no empty note shows.
    expect(await sheet.getByRole("button", { name: /찾는 중…/ }).isDisabled()).toBe(true);
    expect(await sheet.locator(".window-tile").count()).toBe(2);
    await app.release("capture_window_options", ok([]));
    await expect.poll(() => sheet.locator(".device-empty").textContent()).toBe("녹화할 수 있는 창을 찾지 못했습니다.");
    await sheet.getByRole("button", { name: /닫기/ }).click();
    await expect.poll(() => app.page.getByRole("dialog").count()).toBe(0);
  });
});

describe("the device picker", () => {
  const inventory = {
    devices: [
      { id: "sim-1", name: "iPhone 16", platform: "ios", connection: "simulator", available: true },
      { id: "10.0.0.8:5555", name: "Galaxy S24", platform: "android", connection: "wireless-lan", available: true },
      { id: "R58M", name: "Galaxy Tab", platform: "android", connection: "usb", available: false },
    ],
    adbPath: "/opt/android/platform-tools/adb",
    adbError: "adb devices failed: unauthorized",
  };

  it.concurrent("lists the inventory in its order, with the adb error, the placeholder and the mirrored-window buttons", async (ctx) => {
    const { expect } = ctx;
    const app = await openApp(ctx, table({}, { device_inventory: [ok(inventory), hold], select_mirrored_device_target: hold }));
    await app.press(/모바일 기기 연결/);
    const sheet = app.page.getByRole("dialog", { name: "모바일 기기" });
    await expect.poll(() => sheet.locator(".device-row").count()).toBe(3);
    expect(await sheet.locator(".device-error").textContent()).toBe("adb devices failed: unauthorized");
    expect(await app.text(".device-badge")).toEqual(["iOS", "AND", "AND"]);
    expect(await classesOf(app.page, ".device-badge")).toEqual(["device-badge ios", "device-badge android", "device-badge android"]);
    expect(await app.text(".device-identity small")).toEqual(["iOS Simulator · 캡처 가능", "같은 LAN · 사용자 pairing · 캡처 가능", "USB Android"]);
    expect(await sheet.locator(".device-row.is-idle .device-state").textContent()).toBe("실행 또는 연결 필요");
    expect(await sheet.locator("div.device-row.is-idle").count()).toBe(1);
    expect(await sheet.locator(".device-empty").count()).toBe(0);
    expect(await sheet.getByLabel("사용자 지정 adb 경로").getAttribute("placeholder")).toBe("/opt/android/platform-tools/adb");
    // A reload disables the rows and its own button until it answers.
    await sheet.getByRole("button", { name: /다시 찾기/ }).click();
    await expect.poll(() => sheet.getByRole("button", { name: /찾는 중…/ }).isDisabled()).toBe(true);
    expect(await sheet.getByRole("button", { name: /iPhone 16/ }).isDisabled()).toBe(true);
    expect(await sheet.getByRole("button", { name: "iPhone · iPad 창 고르기" }).isDisabled()).toBe(true);
    await app.release("device_inventory", ok({ devices: [inventory.devices[2]], adbPath: null, adbError: null }));
    await expect.poll(() => sheet.locator(".device-empty").textContent()).toBe("실행 중인 Simulator 또는 연결된 Android 기기가 없습니다.");
    expect(await sheet.getByLabel("사용자 지정 adb 경로").getAttribute("placeholder")).toBe("~/Library/Android/sdk/platform-tools/adb");
    await app.clearCalls();
    await sheet.getByRole("button", { name: "Android 미러링 창 고르기" }).click();
    await expect.poll(app.calls).toEqual([["select_mirrored_device_target", { platform: "android" }]]);
    await app.release("select_mirrored_device_target", ok(null));
  });

  it.concurrent.for([
    ["ios", "iPhone · iPad 창 고르기"],
    ["android", "Android 미러링 창 고르기"],
  ] as const)("the mirrored-window button for %s sends its platform", async ([platform, label], ctx) => {
    const { expect } = ctx;
    const mirrored = { ...(await import("../../src/test-support/records")).snapshot({ targetKind: "mirrored-device" }) };
    const app = await openApp(ctx, table({}, { device_inventory: ok(inventory), select_mirrored_device_target: ok(mirrored) }));
    await app.press(/모바일 기기 연결/);
    await app.clearCalls();
    await app.page.getByRole("dialog").getByRole("button", { name: label }).click();
    await expect.poll(async () => (await app.calls())[0]).toEqual(["select_mirrored_device_target", { platform }]);
    await expect.poll(() => app.page.getByRole("dialog").count()).toBe(0);
  });
});

describe("the input guide", () => {
  const macSupport = { ...windowsSupport, platform: "macos", inputMonitoringGranted: false };

  it.concurrent("opens from its row, prepares the setup, offers the draggable tile and turns ready while it stays open", async (ctx) => {
    const { expect } = ctx;
    const setup = { appBundlePath: "/Applications/Larkpin Desktop.app", bundleAvailable: true, requestGranted: false };
    const app = await openApp(ctx, table({ capture_support: macSupport }, {
      prepare_input_monitoring_setup: [hold],
    }), { userAgent: USER_AGENTS.mac });
    await app.page.click(".status-bar button.status-cell");
    await app.press("장면 자동 생성 켜기");
    const sheet = app.page.getByRole("dialog", { name: "클릭과 스크롤을 자동으로 장면에 담을까요?" });
    expect(await app.page.getAttribute(".sheet", "class")).toBe("sheet is-narrow");
    expect(await sheet.locator(".privacy-split li").allTextContents()).toEqual(["클릭한 좌표", "스크롤이 멈춘 시점", "입력이 끝난 시점", "입력한 글자", "비밀번호 값", "인증번호·결제 정보"]);
    expect(await sheet.locator(".guide-steps li > span").allTextContents()).toEqual(["1", "2", "3"]);
    expect(await sheet.locator(".guide-status strong").textContent()).toBe("아직 허용되지 않았습니다");
    expect(await sheet.locator(".guide-status div > span").textContent()).toBe("앱으로 돌아오면 1.5초마다 자동으로 다시 확인합니다.");
    expect(await sheet.locator(".sheet-foot .note").textContent()).toBe("허용은 macOS 설정에서만 켤 수 있습니다");
    expect(await sheet.locator(".drag-app").getAttribute("class")).toBe("drag-app");
    expect(await sheet.locator(".drag-source small").textContent()).toBe("Finder");
    await app.clearCalls();
    await sheet.getByRole("button", { name: /설정과 Finder 열기/ }).click();
    await expect.poll(app.calls).toEqual([["prepare_input_monitoring_setup", {}]]);
    expect(await sheet.locator(".sheet-foot .btn.is-primary").textContent()).toBe(" 여는 중…");
    expect(await sheet.getByRole("button", { name: "나중에" }).isDisabled()).toBe(true);
    expect(await sheet.getByRole("button", { name: /지금 확인/ }).isDisabled()).toBe(true);
    await app.answer("capture_support", ok(macSupport));
    await app.release("prepare_input_monitoring_setup", ok(setup));
    await expect.poll(() => sheet.locator("code.path").textContent()).toBe("/Applications/Larkpin Desktop.app");
    await expect.poll(async () => (await app.commandNames())[1]).toBe("capture_support");
    expect(await sheet.locator(".drag-app").getAttribute("class")).toBe("drag-app is-draggable");
    expect(await sheet.locator(".drag-source small").textContent()).toBe("여기서 바로 끌어도 됩니다");
    expect(await sheet.locator(".device-error").count()).toBe(0);
    // Dragging the tile hands the bundle and its picture to the shell's drag-out.
    const messages: string[] = [];
    await app.page.exposeFunction("__hostMessage", (text: string) => messages.push(text));
    await app.page.evaluate(() => {
      const sink = (window as unknown as { webkit: { messageHandlers: { larkpin: { postMessage(text: string): void } } } }).webkit.messageHandlers.larkpin;
      const post = sink.postMessage;
      sink.postMessage = (text: string) => {
        void (window as unknown as { __hostMessage(t: string): void }).__hostMessage(text);
        post(text);
      };
    });
    await sheet.locator(".drag-app").dispatchEvent("dragstart");
    await expect.poll(() => messages.map((text) => JSON.parse(text) as { op?: string; args?: { item?: string[]; image?: string } }).find((m) => m.op === "drag_out")).toMatchObject({
      args: { item: ["/Applications/Larkpin Desktop.app"], image: expect.stringMatching(/^data:image\/png;base64,/) },
    });
    // The re-check button reads the capabilities again; the poll does so every 1.5 s.
    await app.clearCalls();
    await sheet.getByRole("button", { name: /지금 확인/ }).click();
    await expect.poll(app.calls).toEqual([["capture_support", {}]]);
    await app.clearCalls();
    await app.answer("capture_support", ok({ ...macSupport, inputMonitoringGranted: true }));
    await app.page.clock.runFor(1_500);
    await expect.poll(() => sheet.locator(".guide-status strong").textContent()).toBe("장면 자동 생성이 준비되었습니다");
    expect(await app.commandNames()).toEqual(["capture_support"]);
    expect(await sheet.locator(".guide-status").getAttribute("class")).toBe("guide-status is-ready");
    expect(await sheet.locator(".guide-status div > span").textContent()).toBe("다음 녹화부터 클릭과 스크롤을 자동으로 기록합니다.");
    expect(await sheet.getByRole("button", { name: /지금 확인|설정과 Finder 열기/ }).count()).toBe(0);
    expect(await sheet.locator(".sheet-foot .note").textContent()).toBe("");
    await app.page.clock.runFor(3_000);
    expect(await app.commandNames()).toEqual(["capture_support"]);
    await sheet.getByRole("button", { name: "닫기" }).click();
    await expect.poll(() => app.page.getByRole("dialog").count()).toBe(0);
  });

  it.concurrent("a setup without a bundle: the error line, no path, a tile that cannot be dragged; the backdrop closes while busy", async (ctx) => {
    const { expect } = ctx;
    const app = await openApp(ctx, table({ capture_support: macSupport }, {
      prepare_input_monitoring_setup: [ok({ appBundlePath: null, bundleAvailable: false, requestGranted: false }), hold],
    }), { userAgent: USER_AGENTS.mac });
    await app.page.click(".status-bar button.status-cell");
    await app.press("장면 자동 생성 켜기");
    const sheet = app.page.getByRole("dialog");
    await sheet.getByRole("button", { name: /설정과 Finder 열기/ }).click();
    await expect.poll(() => sheet.locator(".device-error").textContent()).toBe("개발 실행 파일에서는 .app을 찾을 수 없습니다. 빌드된 Larkpin Desktop 앱에서 다시 시도해 주세요.");
    expect(await sheet.locator("code.path").count()).toBe(0);
    expect(await sheet.locator(".drag-app").getAttribute("draggable")).toBe("false");
    await sheet.getByRole("button", { name: /설정과 Finder 열기/ }).click();
    await expect.poll(() => sheet.getByRole("button", { name: "나중에" }).isDisabled()).toBe(true);
    await app.page.mouse.click(8, 400);
    await expect.poll(() => app.page.getByRole("dialog").count()).toBe(0);
  });
});
