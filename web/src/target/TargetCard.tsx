import type { ReactNode } from "react";

export type NoteTone = "sig" | "warn" | "data";

interface Props {
  title: string;
  description: string;
  note?: string | undefined;
  noteTone?: NoteTone;
  badge?: string;
  figure: ReactNode;
  recommended: boolean;
  disabled: boolean;
  onClick: () => void;
}

export function TargetCard({ title, description, note, noteTone = "sig", badge, figure, recommended, disabled, onClick }: Props) {
  return (
    <button type="button" className={recommended ? "target-card is-recommended" : "target-card"} disabled={disabled} onClick={onClick}>
      {badge !== undefined && <span className="target-badge">{badge}</span>}
      <div className="target-figure">{figure}</div>
      <div className="target-copy">
        <strong>{title}</strong>
        {note !== undefined && <small className={`is-${noteTone}`}>{note}</small>}
        <span className="target-desc">{description}</span>
      </div>
    </button>
  );
}
