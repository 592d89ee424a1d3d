interface Props {
  displayWarning: boolean;
  setDisplayWarning: (open: boolean) => void;
  selectTarget: (target: "display") => void;
}

// The one way to a whole-display capture: nothing is captured before the user confirms.
export function DisplayWarning({ displayWarning, setDisplayWarning, selectTarget }: Props) {
  if (!displayWarning) return null;
  return (
    <div className="banner is-warn" role="alert">
      <span className="dot is-warn" />
      <div className="banner-stack">
        <strong>화면에 보이는 모든 것이 PNG에 담깁니다</strong>
        <p>다른 앱, 알림, 열려 있는 개인정보가 함께 저장됩니다.</p>
      </div>
      <span className="banner-spacer" />
      <button type="button" className="btn is-sm" onClick={() => setDisplayWarning(false)}>
        취소
      </button>
      <button type="button" className="btn is-sm is-primary" onClick={() => selectTarget("display")}>
        확인하고 고르기
      </button>
    </div>
  );
}
