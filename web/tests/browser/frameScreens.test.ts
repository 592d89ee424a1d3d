import { describe, it } from "vitest";
import type { AnswerTable } from "./support/fakeHost";
import { companion, connection, settings, snapshot, startAnswers } from "../../src/test-support/records";
import { err, hold, ok, table } from "./support/mainApp";
import { classesOf, screenSuite } from "./support/screenSuite";

// The frame around every stage: the beat ruler, the status bar, the error
// banners and the settings sheet, on the built page under the fake host.

const openApp = screenSuite();
const cell = (name: string) => `.status-bar [data-cell=${name}]`;

describe("the beat ruler", () => {
  const ahead = "ruler-beat";
  it.concurrent.for([
    ["target", undefined, ["ruler-beat is-done", "ruler-beat is-current", ahead, ahead, ahead], 1],
    ["mode", "ready", ["ruler-beat is-done", "ruler-beat is-done", "ruler-beat is-current", ahead, ahead], 2],
    ["record", "failed", ["ruler-beat is-done", "ruler-beat is-done", "ruler-beat is-done", "ruler-beat is-current", ahead], 3],
    ["save", "completed", ["ruler-beat is-done", "ruler-beat is-done", "ruler-beat is-done", "ruler-beat is-done", "ruler-beat is-current"], 4],
  ])("marks %s as the current beat", async ([beat, status, beats, doneSpans], ctx) => {
    const { expect } = ctx;
    const app = await openApp(ctx, table({}, { session_clips: ok([]) }));
    if (status !== undefined) await app.emit("smart-capture-updated", snapshot({ status }));
    await expect.poll(app.beat).toBe(beat);
    expect(await classesOf(app.page, ".ruler-beat")).toEqual(beats);
    expect(await app.page.locator(".ruler-span.is-done").count()).toBe(doneSpans);
    expect(await app.page.locator(".ruler-span").count()).toBe(4);
    expect(await app.text(".ruler-beat")).toEqual(["01 준비", "02 대상", "03 모드", "04 녹화", "05 저장"]);
    expect(await app.page.getAttribute(".ruler-beat.is-current", "aria-current")).toBe("step");
    expect(await app.page.getAttribute("nav.step-ruler", "aria-label")).toBe("녹화 장면");
  });

  it.concurrent("before the first capabilities record marks 01 and reads 0/3 준비됨 with no bar filled", async (ctx) => {
    const { expect } = ctx;
    const app = await openApp(ctx, table({}, { capture_support: hold }), { firstRefresh: "running" });
    expect(await classesOf(app.page, ".ruler-beat")).toEqual(["ruler-beat is-current", "ruler-beat", "ruler-beat", "ruler-beat", "ruler-beat"]);
    expect(await app.page.locator(".ruler-span.is-done").count()).toBe(0);
    expect(await app.page.textContent(".status-bar button.status-cell .value")).toBe("0/3 준비됨");
    expect(await app.page.locator(".status-bars i.is-filled").count()).toBe(0);
    // Everything waits for the check: the permission buttons, the refresh and the way on.
    expect(await app.button("권한 상태 새로고침").isDisabled()).toBe(true);
    expect(await app.button("대상 고르기").isDisabled()).toBe(true);
    expect(await app.button("화면 기록 허용하기").isDisabled()).toBe(true);
  });
});

describe("the status bar", () => {
  it.concurrent.for([
    ["recording", "dot is-danger", "캡처 중 · 종료 잠김"],
    ["paused", "dot is-danger", "캡처 중 · 종료 잠김"],
    ["ready", "dot is-ready", "대상이 선택되었습니다"],
    ["failed", "dot is-ready", "대상이 선택되었습니다"],
    ["completed", "dot is-ready", "로컬 저장 완료"],
  ])("a %s session puts the state notice in place of the permission cell", async ([status, dot, value], ctx) => {
    const { expect } = ctx;
    const app = await openApp(ctx, table({}, { session_clips: ok([]) }));
    await app.emit("smart-capture-updated", snapshot({ status }));
    await expect.poll(() => app.page.textContent(".status-bar > span.status-cell:first-child .value")).toBe(value);
    expect(await app.page.textContent(".status-bar > span.status-cell:first-child .label")).toBe("상태");
    expect(await classesOf(app.page, ".status-bar > span.status-cell:first-child .dot")).toEqual([dot]);
    expect(await app.page.locator(".status-bar button.status-cell").count()).toBe(0);
  });

  it.concurrent.for([
    ["absent", undefined, "dot is-warn", "시작 실패", null],
    ["server down but paired", companion({ serverRunning: false, paired: true }), "dot is-data", "시작 실패", null],
    ["unpaired", companion(), "dot is-warn", "미연결", null],
    ["paired", companion({ paired: true }), "dot is-data", "등록됨", null],
    ["connected", companion({ paired: true, connected: true, acceptedEvents: 12 }), "dot is-ready", "탭 연결됨", "DOM 12건"],
  ])("a companion snapshot %s reads as its word", async ([_name, snapshotValue, dot, word, aside], ctx) => {
    const { expect } = ctx;
    const raw: AnswerTable = snapshotValue === undefined ? { companion_snapshot: err("no loopback") } : {};
    const app = await openApp(ctx, table(snapshotValue === undefined ? {} : { companion_snapshot: snapshotValue }, raw));
    await expect.poll(() => app.page.textContent(`${cell("companion")} .value`)).toBe(word);
    expect(await app.page.textContent(`${cell("companion")} .label`)).toBe("크롬 확장");
    expect(await classesOf(app.page, `${cell("companion")} .dot`)).toEqual([dot]);
    expect(await app.page.locator(`${cell("companion")} .aside`).count()).toBe(aside === null ? 0 : 1);
    if (aside !== null) expect(await app.page.textContent(`${cell("companion")} .aside`)).toBe(aside);
  });

  it.concurrent.for([
    ["disconnected", "연결 필요", "dot is-warn"],
    ["waiting-for-browser", "브라우저 승인 대기", "dot is-warn"],
    ["exchanging", "안전하게 연결 중", "dot is-warn"],
    ["connected", "계정 연결됨", "dot is-ready"],
    ["failed", "연결 실패", "dot is-warn"],
  ])("an account %s reads %s", async ([status, word, dot], ctx) => {
    const { expect } = ctx;
    const app = await openApp(ctx, table({ desktop_connection_snapshot: connection({ status, prefix: status === "connected" ? "lp" : null }) }));
    await expect.poll(() => app.page.textContent(`${cell("account")} .value`)).toBe(word);
    expect(await classesOf(app.page, `${cell("account")} .dot`)).toEqual([dot]);
  });

  it.concurrent("shows the mode, the fixed note, and the folder button only while the session has a last asset", async (ctx) => {
    const { expect } = ctx;
    const app = await openApp(ctx, table({ desktop_settings: settings({ captureMode: "video" }) }, { reveal_capture: ok(null) }));
    await expect.poll(() => app.page.textContent(`${cell("mode")} .value`)).toBe("영상 클립");
    expect(await classesOf(app.page, `${cell("mode")} .dot`)).toEqual(["dot is-data"]);
    expect(await app.page.textContent(".status-note")).toBe("비밀번호·인증번호 값은 저장하지 않습니다");
    expect(await app.button(/저장 폴더/).count()).toBe(0);
    await app.emit("smart-capture-updated", snapshot({ status: "recording", lastAssetPath: null }));
    await expect.poll(app.beat).toBe("record");
    expect(await app.button(/저장 폴더/).count()).toBe(0);
    await app.emit("smart-capture-updated", snapshot({ status: "recording" }));
    await app.clearCalls();
    await app.press(/저장 폴더/);
    await expect.poll(async () => (await app.calls())[0]).toEqual(["reveal_capture", { path: snapshot().lastAssetPath }]);
  });

  it.concurrent("the permission cell opens the preparation panel and closes it again", async (ctx) => {
    const { expect } = ctx;
    const app = await openApp(ctx, table({ desktop_settings: { broken: true } }));
    expect(await app.page.textContent(`${cell("mode")} .value`)).toBe("사진 스냅");
    expect(await classesOf(app.page, ".status-bars i")).toEqual(["is-filled", "is-filled", "is-filled"]);
    await app.page.click(".status-bar button.status-cell");
    await expect.poll(app.beat).toBe("prepare");
    await app.page.click(".status-bar button.status-cell");
    await expect.poll(app.beat).toBe("target");
  });
});

describe("the error banners", () => {
  it.concurrent("show a capture and a cloud error together, capture first, each with its sentence over code · message", async (ctx) => {
    const { expect } = ctx;
    const diskFull = { code: "disk_full", message: "No space left on device", recovery: "free_space" };
    const app = await openApp(ctx, table({ desktop_connection_snapshot: { broken: true } }));
    await app.emit("smart-capture-updated", snapshot({ status: "failed", lastError: diskFull }));
    await expect.poll(() => app.page.locator(".stage .banner.is-danger").count()).toBe(2);
    expect(await app.text(".stage .banner.is-danger strong")).toEqual([
      "디스크 공간이 부족해 PNG와 journal을 안전하게 저장할 수 없습니다.",
      "클라우드 연결 또는 업로드를 완료하지 못했습니다.",
    ]);
    expect((await app.banners())[0]).toBe("disk_full · No space left on device");
    expect((await app.banners())[1]).toMatch(/^cloud_failed · /);
    // A refresh clears the capture banner; the cloud one stays.
    await app.page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await expect.poll(() => app.page.locator(".stage .banner.is-danger").count()).toBe(1);
  });
});

describe("the settings sheet", () => {
  it.concurrent("before any settings: checking, reset and check box disabled, the folder choice enabled", async (ctx) => {
    const { expect } = ctx;
    const app = await openApp(ctx, table({}, { desktop_settings: [err("settings unreadable"), hold] }));
    await app.clearCalls();
    await app.press(/^설정$/);
    await expect.poll(app.commandNames).toEqual(["desktop_settings"]);
    const sheet = app.page.getByRole("dialog", { name: "녹화를 어디에 두고, 업로드 뒤에 어떻게 할까요?" });
    expect(await sheet.locator("code.path").textContent()).toBe("확인 중…");
    expect(await sheet.getByRole("button", { name: /기본 위치로/ }).isDisabled()).toBe(true);
    expect(await sheet.getByRole("button", { name: /다른 폴더 고르기…/ }).isEnabled()).toBe(true);
    expect(await sheet.getByRole("checkbox").isChecked()).toBe(true);
    expect(await sheet.getByRole("checkbox").isDisabled()).toBe(true);
    expect(await sheet.getByText("기본 위치 아님").count()).toBe(0);
    // The answer fills the sheet: a home path from ~/, the tag and an enabled reset.
    await app.release("desktop_settings", ok(settings({ captureRoot: "/Users/kim/Movies/captures", isDefaultRoot: false, deleteAfterUpload: false })));
    await expect.poll(() => sheet.locator("code.path").textContent()).toBe("~/Movies/captures");
    expect(await sheet.getByText("기본 위치 아님").count()).toBe(1);
    expect(await sheet.getByRole("button", { name: /기본 위치로/ }).isEnabled()).toBe(true);
    expect(await sheet.getByRole("checkbox").isChecked()).toBe(false);
  });

  it.concurrent("each control sends its command, a refusal shows its message alone, and only the backdrop and 닫기 close it", async (ctx) => {
    const { expect } = ctx;
    const chosen = settings({ captureRoot: "D:\\Rec\\captures", isDefaultRoot: false });
    const app = await openApp(ctx, table({}, {
      choose_capture_root: [ok(null), ok(chosen), err({ code: "capture_running", message: "녹화 중에는 저장 위치를 바꿀 수 없습니다." })],
      set_capture_root: ok(settings()),
      set_delete_after_upload: ok(settings({ deleteAfterUpload: false })),
    }));
    await app.press(/^설정$/);
    const sheet = app.page.getByRole("dialog");
    await expect.poll(() => sheet.locator("code.path").textContent()).toBe("/data/captures");
    expect(await sheet.getByRole("button", { name: /기본 위치로/ }).isDisabled()).toBe(true);
    await app.clearCalls();
    // A cancelled folder dialog changes nothing and shows no error.
    await sheet.getByRole("button", { name: /다른 폴더 고르기…/ }).click();
    await expect.poll(app.calls).toEqual([["choose_capture_root", {}]]);
    await expect.poll(() => sheet.getByRole("button", { name: /다른 폴더 고르기…/ }).isEnabled()).toBe(true);
    expect(await sheet.locator("code.path").textContent()).toBe("/data/captures");
    await sheet.getByRole("button", { name: /다른 폴더 고르기…/ }).click();
    await expect.poll(() => sheet.locator("code.path").textContent()).toBe("D:\\Rec\\captures");
    expect(await sheet.getByText("기본 위치 아님").count()).toBe(1);
    await sheet.getByRole("button", { name: /다른 폴더 고르기…/ }).click();
    await expect.poll(() => sheet.locator(".banner.is-danger[role=status]").textContent()).toBe("녹화 중에는 저장 위치를 바꿀 수 없습니다.");
    expect(await sheet.locator("code.path").textContent()).toBe("D:\\Rec\\captures");
    await app.clearCalls();
    await sheet.getByRole("button", { name: /기본 위치로/ }).click();
    await expect.poll(app.calls).toEqual([["set_capture_root", { root: null }]]);
    await expect.poll(() => sheet.locator(".banner.is-danger").count()).toBe(0);
    await app.clearCalls();
    await sheet.getByRole("checkbox").click();
    await expect.poll(app.calls).toEqual([["set_delete_after_upload", { value: false }]]);
    await expect.poll(() => sheet.getByRole("checkbox").isChecked()).toBe(false);
    // Clicks inside stay inside; the backdrop closes.
    await sheet.locator(".sheet-head h2").click();
    expect(await app.page.getByRole("dialog").count()).toBe(1);
    await app.page.mouse.click(8, 400);
    await expect.poll(() => app.page.getByRole("dialog").count()).toBe(0);
    await app.press(/^설정$/);
    await app.page.getByRole("dialog").getByRole("button", { name: /닫기/ }).click();
    await expect.poll(() => app.page.getByRole("dialog").count()).toBe(0);
    expect(startAnswers().desktop_settings).toEqual(settings());
  });
});
