import { X } from "lucide-react";

// The notices that float over the stage: the target project of the next
// upload, and the refusal to quit while a capture runs.

export function TargetProjectNotice() {
  return (
    <div className="floating-notice" role="status" aria-live="polite">
      <span className="dot is-ready" />
      <div className="banner-stack">
        <strong>Studio의 빈 프로젝트에 녹화를 추가합니다.</strong>
        <span>녹화를 완료한 뒤 업로드하면 기존 프로젝트 ID가 그대로 유지됩니다.</span>
      </div>
    </div>
  );
}

export function QuitNotice({ onClose }: { onClose: () => void }) {
  return (
    <div className="floating-notice" role="status" aria-live="polite">
      <span className="dot is-danger" />
      <div className="banner-stack">
        <strong>녹화 중에는 앱을 종료할 수 없어요.</strong>
        <span>녹화를 완료하거나 취소한 뒤 다시 종료해 주세요.</span>
      </div>
      <button type="button" className="notice-close" aria-label="안내 닫기" onClick={onClose}>
        <X size={15} />
      </button>
    </div>
  );
}
