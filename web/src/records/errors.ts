import { CaptureErrorRecord, CloudErrorRecord, SettingsErrorRecord } from "./records";

// Every failure an action meets (a rejection as the host sent it, a failed
// check, an exception) becomes one record of its family; the page decides
// its reaction from the record's code alone.

/** The message of a caught value that is not a record of its family. */
export function failureText(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  if (typeof failure === "string") return failure;
  if (failure === undefined) return "undefined";
  try {
    const json = JSON.stringify(failure);
    if (json !== undefined) return json;
  } catch {
    // A value that cannot be written as JSON falls through to its text form.
  }
  return String(failure);
}

export function toCaptureError(failure: unknown): CaptureErrorRecord {
  const checked = CaptureErrorRecord.safeParse(failure);
  if (checked.success) return checked.data;
  return { code: "capture_failed", message: failureText(failure), recovery: "retry" };
}

export function toCloudError(failure: unknown): CloudErrorRecord {
  const checked = CloudErrorRecord.safeParse(failure);
  if (checked.success) return checked.data;
  return { code: "cloud_failed", message: failureText(failure), retryable: true };
}

export function toSettingsError(failure: unknown): SettingsErrorRecord {
  const checked = SettingsErrorRecord.safeParse(failure);
  if (checked.success) return checked.data;
  return { code: "settings_failed", message: failureText(failure) };
}
