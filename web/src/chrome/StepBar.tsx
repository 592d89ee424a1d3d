import { ChevronLeft } from "lucide-react";
import type { ReactNode } from "react";

export interface StepAction {
  label: string;
  onClick: () => void;
  disabled?: boolean | undefined;
}

export interface PrimaryStepAction extends StepAction {
  icon?: ReactNode;
  /** An accelerator such as "Ctrl+Shift+R", shown as a key cap. */
  keys?: string | undefined;
}

interface Props {
  back?: StepAction | undefined;
  primary?: PrimaryStepAction | undefined;
  note: string;
  children?: ReactNode;
}

// The row that closes every stage: back, the screen's own controls, a note, the way on.
export function StepBar({ back, primary, note, children }: Props) {
  return (
    <div className="step-bar">
      {back !== undefined && (
        <button type="button" className="btn is-lg" disabled={back.disabled ?? false} onClick={back.onClick}>
          <ChevronLeft size={15} /> {back.label}
        </button>
      )}
      {children}
      <span className="note">{note}</span>
      {primary !== undefined && (
        <button type="button" className="btn is-lg is-primary" disabled={primary.disabled ?? false} onClick={primary.onClick}>
          {primary.icon}
          {primary.label}
          {primary.keys !== undefined && <kbd className="keycap">{primary.keys}</kbd>}
        </button>
      )}
    </div>
  );
}
