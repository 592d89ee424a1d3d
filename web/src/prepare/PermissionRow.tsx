import { Check } from "lucide-react";
import type { ReactNode } from "react";

interface Props {
  title: string;
  systemLabel: string;
  description: string;
  actionLabel: string;
  icon: ReactNode;
  granted: boolean;
  required?: boolean;
  disabled: boolean;
  onAction: () => void;
}

export function PermissionRow({ title, systemLabel, description, actionLabel, icon, granted, required = false, disabled, onAction }: Props) {
  const classes = ["panel", "permission-row", granted ? "is-ready" : "", required && !granted ? "is-required" : ""].filter(Boolean).join(" ");
  return (
    <div className={classes}>
      <span className="permission-icon">{granted ? <Check size={19} strokeWidth={2.4} /> : icon}</span>
      <div className="permission-copy">
        <div className="permission-title">
          <strong>{title}</strong>
          <small>{systemLabel}</small>
        </div>
        <p>{description}</p>
      </div>
      {granted ? (
        <span className="chip is-ready">
          <span className="dot is-ready" />
          준비됨
        </span>
      ) : (
        <button type="button" className={required ? "btn is-lg is-primary" : "btn is-lg"} disabled={disabled} onClick={onAction}>
          {actionLabel}
        </button>
      )}
    </div>
  );
}
