import { FolderOpen, Settings } from "lucide-react";
import { connectionStatusLabel } from "../records/predicates";
import type { CompanionSnapshot, DesktopConnectionView } from "../records/records";
import type { CaptureMode } from "../records/words";
import { companionDotClass, companionStatusLabel } from "./companionStatusLabel";
import { PermissionBars } from "./PermissionBars";

export interface SessionNotice {
  tone: "rec" | "ready";
  value: string;
}

interface Props {
  sessionNotice?: SessionNotice | undefined;
  readyPermissionCount: number;
  captureMode?: CaptureMode | undefined;
  companion?: CompanionSnapshot | undefined;
  connection?: DesktopConnectionView | undefined;
  note: string;
  onOpenPermissions: () => void;
  onOpenSettings: () => void;
  onRevealDirectory?: (() => void) | undefined;
}

function FirstCell({ sessionNotice, readyPermissionCount, onOpenPermissions }: Pick<Props, "sessionNotice" | "readyPermissionCount" | "onOpenPermissions">) {
  if (sessionNotice !== undefined) {
    return (
      <span className="status-cell">
        <span className={sessionNotice.tone === "rec" ? "dot is-danger" : "dot is-ready"} />
        <span className="label">상태</span>
        <span className="value">{sessionNotice.value}</span>
      </span>
    );
  }
  return (
    <button type="button" className="status-cell" onClick={onOpenPermissions}>
      <PermissionBars className="status-bars" filled={readyPermissionCount} />
      <span className="label">권한</span>
      <span className="value">{`${readyPermissionCount}/3 준비됨`}</span>
    </button>
  );
}

export function StatusBar(props: Props) {
  const { captureMode, companion, connection, note, onOpenSettings, onRevealDirectory } = props;
  const video = captureMode === "video";
  const connected = connection?.status === "connected";
  return (
    <footer className="status-bar">
      <FirstCell {...props} />
      <span className="status-sep" />
      <span className="status-cell" data-cell="mode">
        <span className={video ? "dot is-data" : "dot is-ready"} />
        <span className="label">Mode</span>
        <span className="value">{video ? "영상 클립" : "사진 스냅"}</span>
      </span>
      <span className="status-sep" />
      <span className="status-cell" data-cell="companion">
        <span className={companionDotClass(companion)} />
        <span className="label">크롬 확장</span>
        <span className="value">{companionStatusLabel(companion)}</span>
        {companion?.connected === true && <span className="aside">{`DOM ${companion.acceptedEvents}건`}</span>}
      </span>
      <span className="status-sep" />
      <span className="status-cell" data-cell="account">
        <span className={connected ? "dot is-ready" : "dot is-warn"} />
        <span className="label">계정</span>
        <span className="value">{connection === undefined ? "확인 중" : connectionStatusLabel(connection)}</span>
      </span>
      <span className="status-spacer" />
      <span className="status-note">{note}</span>
      {onRevealDirectory !== undefined && (
        <button type="button" className="btn is-sm" onClick={onRevealDirectory}>
          <FolderOpen size={13} /> 저장 폴더
        </button>
      )}
      <button type="button" className="btn is-sm" onClick={onOpenSettings}>
        <Settings size={13} /> 설정
      </button>
    </footer>
  );
}
