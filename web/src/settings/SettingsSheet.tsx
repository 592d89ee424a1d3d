import { FolderOpen, RotateCcw, X } from "lucide-react";
import { SheetFrame } from "../chrome/SheetFrame";
import type { PlatformFlags } from "../platform/platform";
import type { SettingsErrorRecord, SettingsView } from "../records/records";
import { shortenHomePath } from "./shortenHomePath";

interface Props {
  platform: Pick<PlatformFlags, "platformIsLinux" | "machineWord">;
  settingsOpen: boolean;
  settings?: SettingsView | undefined;
  busy: boolean;
  error?: SettingsErrorRecord | undefined;
  chooseCaptureRoot: () => void;
  resetCaptureRoot: () => void;
  setDeleteAfterUpload: (value: boolean) => void;
  onClose: () => void;
}

// Each control takes effect through its command at once; there is no save.
// While a recording runs the capture-root buttons stay enabled: the native
// side refuses them with its own message, which the sheet then shows.
export function SettingsSheet({ platform, settingsOpen, settings, busy, error, chooseCaptureRoot, resetCaptureRoot, setDeleteAfterUpload, onClose }: Props) {
  if (!settingsOpen) return null;
  // The sheet says "Mac" on macOS and Windows alike; on Linux it takes the
  // page's machine word, as the save screen does.
  const machine = platform.platformIsLinux ? platform.machineWord : "Mac";
  return (
    <SheetFrame titleId="settings-title" width="narrow" onClose={onClose}>
      <div className="sheet-head">
        <span className="kicker ko">설정</span>
        <h2 id="settings-title">녹화를 어디에 두고, 업로드 뒤에 어떻게 할까요?</h2>
        <p>{`이 ${machine}에만 적용됩니다. 녹화 중에는 저장 위치를 바꿀 수 없습니다.`}</p>
      </div>
      <div className="sheet-body">
        <section className="sheet-section">
          <div className="sheet-section-head">
            <span className="kicker ko">저장 위치</span>
            <span className="rule" />
            {settings !== undefined && !settings.isDefaultRoot && <small className="mono">기본 위치 아님</small>}
          </div>
          <code className="path">{settings === undefined ? "확인 중…" : shortenHomePath(settings.captureRoot, platform)}</code>
          <div className="result-actions">
            <button type="button" className="btn" disabled={busy} onClick={chooseCaptureRoot}>
              <FolderOpen size={15} /> 다른 폴더 고르기…
            </button>
            <button type="button" className="btn" disabled={busy || settings === undefined || settings.isDefaultRoot} onClick={resetCaptureRoot}>
              <RotateCcw size={15} /> 기본 위치로
            </button>
          </div>
          <p className="sheet-note">이미 저장된 녹화는 옮기지 않습니다. 다음 녹화부터 새 위치에 저장됩니다.</p>
        </section>
        <section className="sheet-section">
          <div className="sheet-section-head">
            <span className="kicker ko">업로드</span>
            <span className="rule" />
          </div>
          <label className="check-row">
            <input
              type="checkbox"
              checked={settings?.deleteAfterUpload ?? true}
              disabled={busy || settings === undefined}
              onChange={(event) => setDeleteAfterUpload(event.target.checked)}
            />
            <span className="check-copy">
              <strong>{`Studio로 전송한 뒤 이 ${machine}의 원본 삭제`}</strong>
              <span>{`끄면 업로드한 뒤에도 원본이 이 ${machine}에 남습니다.`}</span>
            </span>
          </label>
        </section>
        {error !== undefined && (
          <div className="banner is-danger" role="status">
            <span className="dot is-danger" />
            <p>{error.message}</p>
          </div>
        )}
      </div>
      <div className="sheet-foot">
        <button type="button" className="btn" onClick={onClose}>
          <X size={15} /> 닫기
        </button>
        <span className="note">바꾸면 곧바로 저장됩니다</span>
      </div>
    </SheetFrame>
  );
}
