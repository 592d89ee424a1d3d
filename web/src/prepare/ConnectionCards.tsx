import { ExternalLink, RotateCcw } from "lucide-react";
import { isConnected } from "../records/predicates";
import type { CompanionSnapshot, DesktopConnectionView } from "../records/records";

function companionTitle(companion: CompanionSnapshot | undefined): { dot: string; word: string } {
  if (companion?.connected === true) return { dot: "dot is-ready", word: "연결됨" };
  if (companion?.paired === true) return { dot: "dot is-data", word: "등록됨" };
  return { dot: "dot is-warn", word: "미연결" };
}

function companionParagraph(companion: CompanionSnapshot | undefined): string {
  if (companion === undefined || !companion.serverRunning) return "Loopback 서버를 시작하지 못했습니다.";
  if (companion.connected) return `연결됨 · DOM ${companion.acceptedEvents}건을 받았습니다.`;
  if (companion.paired) return "플러그인이 등록되었습니다. 크롬 확장 팝업에서 활성 탭을 연결해 주세요.";
  return "크롬 확장 팝업에 아래 코드를 입력하면 무엇을 눌렀는지까지 담습니다.";
}

interface CompanionProps {
  companion?: CompanionSnapshot | undefined;
  resetCompanionPairing: () => void;
}

// Only the state words, the pairing code and the reconnect button come from
// the snapshot; its port, session and error fields are not for the user.
export function CompanionCard({ companion, resetCompanionPairing }: CompanionProps) {
  const title = companionTitle(companion);
  const code = companion?.pairingCode;
  return (
    <div className="panel connection-card" data-card="companion">
      <div className="connection-title">
        <span className={title.dot} />
        <strong>크롬 확장 플러그인</strong>
        <small>{title.word}</small>
      </div>
      <p>{companionParagraph(companion)}</p>
      {code !== undefined && code !== "" && companion?.paired === false && <code className="pairing-code">{code}</code>}
      {companion?.paired === true && !companion.recording && (
        <button type="button" className="btn" onClick={resetCompanionPairing}>
          <RotateCcw size={15} /> 크롬 확장 다시 연결
        </button>
      )}
    </div>
  );
}

interface AccountProps {
  connection?: DesktopConnectionView | undefined;
  cloudBusy: boolean;
  beginConnection: () => void;
}

export function AccountCard({ connection, cloudBusy, beginConnection }: AccountProps) {
  const connected = isConnected(connection);
  return (
    <div className="panel connection-card" data-card="account">
      <div className="connection-title">
        <span className={connected ? "dot is-ready" : "dot is-warn"} />
        <strong>Larkpin 계정</strong>
        <small>{connected ? "연결됨" : "저장에 필요 · 미연결"}</small>
      </div>
      <p>
        {connected
          ? "녹화를 완료하면 Studio로 바로 올릴 수 있습니다."
          : "녹화를 시작하기 전에 연결해 두세요. 로그인 정보는 이 컴퓨터의 잠긴 보관함에만 들어갑니다."}
      </p>
      {!connected && (
        <button type="button" className="btn" disabled={cloudBusy} onClick={beginConnection}>
          <ExternalLink size={15} /> 브라우저에서 연결
        </button>
      )}
    </div>
  );
}
