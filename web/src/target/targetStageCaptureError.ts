import { X11_ONLY_SENTENCE } from "../chrome/captureErrorSentence";
import type { PlatformFlags } from "../platform/platform";
import type { CaptureErrorRecord, CaptureSupport } from "../records/records";

/**
 * The capture error the target stage shows. On Linux a session the program
 * cannot read (a Wayland one) is reported as supported false, which disables
 * the cards; without a word they would look broken, so the stage shows the
 * refusal the native side gives a capture there. An error of its own wins.
 */
export function targetStageCaptureError(
  error: CaptureErrorRecord | undefined,
  support: CaptureSupport | undefined,
  platform: Pick<PlatformFlags, "platformIsLinux">,
): CaptureErrorRecord | undefined {
  if (error !== undefined || !platform.platformIsLinux || support?.supported !== false) return error;
  return { code: "unsupported_platform", message: X11_ONLY_SENTENCE, recovery: "none" };
}
