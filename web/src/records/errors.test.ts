import { describe, expect, it } from "vitest";
import { z } from "zod";
import { toCaptureError, toCloudError, toSettingsError } from "./errors";
import { isLoginRequired } from "./predicates";

const validationFailure = (() => {
  const result = z.strictObject({ status: z.literal("completed") }).safeParse({ status: "partial" });
  if (result.success) throw new Error("the vector must fail");
  return result.error;
})();

describe("toCaptureError", () => {
  it.each([
    ["a capture error record", { code: "invalid_state", message: "완료할 세션이 없습니다.", recovery: "retry" }, { code: "invalid_state", message: "완료할 세션이 없습니다.", recovery: "retry" }],
    ["a record with one more key, which is dropped", { code: "picker_cancelled", message: "취소", recovery: "none", extra: 1 }, { code: "picker_cancelled", message: "취소", recovery: "none" }],
    ["a plain string", "녹화를 완료한 뒤 Chrome 확장 연결을 초기화하세요.", { code: "capture_failed", message: "녹화를 완료한 뒤 Chrome 확장 연결을 초기화하세요.", recovery: "retry" }],
    ["an unknown code", { code: "exploded", message: "m", recovery: "retry" }, { code: "capture_failed", message: '{"code":"exploded","message":"m","recovery":"retry"}', recovery: "retry" }],
    ["an unknown hint", { code: "disk_full", message: "m", recovery: "reboot" }, { code: "capture_failed", message: '{"code":"disk_full","message":"m","recovery":"reboot"}', recovery: "retry" }],
    ["an empty message", { code: "disk_full", message: "", recovery: "free_space" }, { code: "capture_failed", message: '{"code":"disk_full","message":"","recovery":"free_space"}', recovery: "retry" }],
    ["an exception", new TypeError("boom"), { code: "capture_failed", message: "boom", recovery: "retry" }],
  ])("%s", (_name, value, expected) => {
    expect(toCaptureError(value)).toEqual(expected);
  });

  it("carries a failed check's report, which names the field", () => {
    const record = toCaptureError(validationFailure);
    expect(record.code).toBe("capture_failed");
    expect(record.message).toBe(validationFailure.message);
    expect(JSON.parse(record.message)[0].path).toEqual(["status"]);
  });
});

describe("toCloudError", () => {
  const login = { code: "login_required", message: "Larkpin 계정을 먼저 연결해 주세요.", retryable: false };
  it.each([
    ["a login refusal", login, login],
    ["the same record with a fourth key", { ...login, fourth: 1 }, { code: "cloud_failed", message: JSON.stringify({ ...login, fourth: 1 }), retryable: true }],
    ["a record without retryable", { code: "x", message: "m" }, { code: "cloud_failed", message: '{"code":"x","message":"m"}', retryable: true }],
    ["a capture error record, which is not of the family", { code: "invalid_state", message: "복구 세션을 찾을 수 없습니다.", recovery: "retry" }, { code: "cloud_failed", message: '{"code":"invalid_state","message":"복구 세션을 찾을 수 없습니다.","recovery":"retry"}', retryable: true }],
    ["a plain string", "network down", { code: "cloud_failed", message: "network down", retryable: true }],
  ])("%s", (_name, value, expected) => {
    expect(toCloudError(value)).toEqual(expected);
  });

  it("keeps login_required recognisable", () => {
    expect(isLoginRequired(toCloudError(login))).toBe(true);
    expect(isLoginRequired(toCloudError({ ...login, fourth: 1 }))).toBe(false);
  });
});

describe("toSettingsError", () => {
  it.each([
    ["a settings error record", { code: "capture_running", message: "녹화 중에는 저장 위치를 바꿀 수 없습니다." }, { code: "capture_running", message: "녹화 중에는 저장 위치를 바꿀 수 없습니다." }],
    ["a record with an extra key", { code: "x", message: "m", retryable: false }, { code: "settings_failed", message: '{"code":"x","message":"m","retryable":false}' }],
    ["a plain string", "nope", { code: "settings_failed", message: "nope" }],
    ["a failed check", validationFailure, { code: "settings_failed", message: validationFailure.message }],
  ])("%s", (_name, value, expected) => {
    expect(toSettingsError(value)).toEqual(expected);
  });
});
