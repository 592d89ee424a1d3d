import type { PlatformFlags } from "../platform/platform";
import type { CaptureErrorRecord, CloudErrorRecord } from "../records/records";
import { CLOUD_ERROR_SENTENCE, captureErrorSentence } from "./captureErrorSentence";

interface Props {
  error?: CaptureErrorRecord | undefined;
  cloudError?: CloudErrorRecord | undefined;
  platform: Pick<PlatformFlags, "platformIsLinux">;
}

function Banner({ sentence, detail }: { sentence: string; detail: string }) {
  return (
    <div className="banner is-danger" role="alert">
      <span className="dot is-danger" />
      <div className="banner-stack">
        <strong>{sentence}</strong>
        <code>{detail}</code>
      </div>
    </div>
  );
}

// The detail line always carries the code and the backend's message, so a
// sentence that reads too general for the case still leaves the cause on view.
export function ErrorBanners({ error, cloudError, platform }: Props) {
  if (error === undefined && cloudError === undefined) return null;
  return (
    <>
      {error !== undefined && <Banner sentence={captureErrorSentence(error.code, platform)} detail={`${error.code} · ${error.message}`} />}
      {cloudError !== undefined && <Banner sentence={CLOUD_ERROR_SENTENCE} detail={`${cloudError.code} · ${cloudError.message}`} />}
    </>
  );
}
