import type { SessionSnapshot } from "../records/records";
import { stepKindLabel } from "../timeline/stepTimeline";

interface Props {
  session: SessionSnapshot;
  /** The shell's address for a local file, or nothing when it cannot give one. */
  assetImageUrl: (path: string) => string | undefined;
}

function fileName(path: string): string {
  const slash = path.lastIndexOf("/");
  return slash < 0 ? path : path.slice(slash + 1);
}

// An address the shell then fails to serve keeps the img with its alt text
// rather than falling back to the placeholder, so the user sees a scene exists.
export function LastScene({ session, assetImageUrl }: Props) {
  const path = session.lastAssetPath ?? undefined;
  const address = path === undefined ? undefined : assetImageUrl(path);
  return (
    <div className="panel last-scene">
      <figure>{address !== undefined ? <img src={address} alt="마지막으로 저장한 장면" /> : <span className="empty">첫 장면 대기</span>}</figure>
      <div className="last-scene-copy">
        <span className="kicker ko">마지막 장면</span>
        <strong>{session.lastStepType === null ? "아직 없음" : stepKindLabel(session.lastStepType)}</strong>
        <span className="mono">{`${session.canvas.width} × ${session.canvas.height}`}</span>
        {address !== undefined && path !== undefined && <span className="mono name">{fileName(path)}</span>}
      </div>
    </div>
  );
}
