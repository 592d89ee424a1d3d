import "./frame.css";
import { Fragment } from "react";
import { BEATS, type Beat } from "./beats";

// Where the user stands in the flow; the beats are marks, not buttons.
export function BeatRuler({ beat }: { beat: Beat }) {
  const current = BEATS.findIndex((entry) => entry.beat === beat);
  return (
    <nav className="step-ruler" aria-label="녹화 장면">
      <div className="ruler-track">
        {BEATS.map((entry, index) => (
          <Fragment key={entry.beat}>
            {index > 0 && <span className={index <= current ? "ruler-span is-done" : "ruler-span"} />}
            <span
              className={index < current ? "ruler-beat is-done" : index === current ? "ruler-beat is-current" : "ruler-beat"}
              aria-current={index === current ? "step" : undefined}
              data-beat={entry.beat}
            >
              <i aria-hidden="true" />
              {entry.label}
            </span>
          </Fragment>
        ))}
      </div>
    </nav>
  );
}
