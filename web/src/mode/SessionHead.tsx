import type { ReactNode } from "react";
import type { SessionSnapshot } from "../records/records";
import { targetKindLabel } from "./targetKindLabel";

interface Props {
  /** Classes beside "session-head"; they colour the orb. */
  modifier?: string;
  title: string;
  session: SessionSnapshot;
  children?: ReactNode;
}

// The head the mode and record screens share: the orb, the question or the
// state, and what was chosen with its canvas size as the snapshot gives it.
export function SessionHead({ modifier, title, session, children }: Props) {
  return (
    <div className={modifier === undefined ? "session-head" : `session-head ${modifier}`}>
      <span className="record-orb" aria-hidden="true">
        <i />
      </span>
      <div className="session-identity">
        <h1>{title}</h1>
        <p>{`${targetKindLabel(session.targetKind)} · ${session.canvas.width} × ${session.canvas.height}`}</p>
      </div>
      {children}
    </div>
  );
}
