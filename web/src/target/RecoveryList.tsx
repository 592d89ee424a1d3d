import { Check, CloudUpload, Trash2 } from "lucide-react";
import { isConnected } from "../records/predicates";
import type { DesktopConnectionView, RecoverableSession } from "../records/records";

interface Props {
  visibleRecoveries: readonly RecoverableSession[];
  connection?: DesktopConnectionView | undefined;
  cloudBusy: boolean;
  discardPending?: string | undefined;
  setDiscardPending: (sessionId: string | undefined) => void;
  resolveRecovery: (recovery: RecoverableSession, discard: boolean) => void;
  uploadRecoveredCapture: (recovery: RecoverableSession) => void;
}

function recoveryLabel(recovery: RecoverableSession): string {
  if (recovery.corrupt) return "검증 실패 — 원본 확인 필요";
  if (recovery.olderThan30Days) return "30일 경과 — 유지 또는 폐기를 선택하세요";
  return "해시 검증 완료";
}

function discardLabel(recovery: RecoverableSession, pending: boolean): string {
  if (pending) return "다시 눌러 확인";
  return recovery.olderThan30Days ? "30일 원본 폐기" : "폐기";
}

// A discard needs a second press on the same entry; one pending id serves the whole list.
export function RecoveryList({ visibleRecoveries, connection, cloudBusy, discardPending, setDiscardPending, resolveRecovery, uploadRecoveredCapture }: Props) {
  if (visibleRecoveries.length === 0) return null;
  const connected = isConnected(connection);
  return (
    <div className="recovery-list">
      {visibleRecoveries.map((recovery) => {
        const pending = discardPending === recovery.sessionId;
        return (
          <div key={recovery.sessionId} className="banner is-warn" data-session={recovery.sessionId}>
            <span className="dot is-warn" />
            <strong>복구 가능한 세션</strong>
            <span className="banner-meta">{`${recovery.assetCount}개 캡처 · ${recovery.stepCount}개 장면 · ${recoveryLabel(recovery)}`}</span>
            <span className="banner-spacer" />
            <button type="button" className="btn is-sm" disabled={recovery.corrupt} onClick={() => resolveRecovery(recovery, false)}>
              <Check size={13} /> 부분 완료
            </button>
            {connected && (
              <button type="button" className="btn is-sm" disabled={recovery.corrupt || cloudBusy} onClick={() => uploadRecoveredCapture(recovery)}>
                <CloudUpload size={13} /> 업로드
              </button>
            )}
            <button
              type="button"
              className="btn is-sm is-danger"
              onClick={() => (pending ? resolveRecovery(recovery, true) : setDiscardPending(recovery.sessionId))}
            >
              <Trash2 size={13} /> {discardLabel(recovery, pending)}
            </button>
          </div>
        );
      })}
    </div>
  );
}
