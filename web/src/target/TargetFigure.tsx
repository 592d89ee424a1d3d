export type TargetFigureVariant = "window" | "display" | "device" | "mirror";

// Empty boxes that the style sheet draws into the four target pictures.
export function TargetFigure({ variant, machineWord }: { variant: TargetFigureVariant; machineWord: string }) {
  return (
    <figure className={`fig fig-${variant}`} aria-hidden="true">
      {variant === "window" && (
        <>
          <div className="behind" />
          <div className="capture-frame">
            <div className="bar">
              <span />
              <span />
              <span />
            </div>
            <div className="lines">
              <span style={{ width: "62%" }} />
              <span style={{ width: "84%" }} />
              <span style={{ width: "44%" }} />
            </div>
          </div>
        </>
      )}
      {variant === "display" && (
        <div className="capture-frame">
          <div className="menubar">
            <span />
            <span />
          </div>
          <div className="desk">
            <span />
            <span />
          </div>
        </div>
      )}
      {variant === "device" && (
        <>
          <div className="phone">
            <span />
            <span />
            <span />
            <span />
          </div>
          <div className="link">
            <em>USB · ADB</em>
            <span />
          </div>
          <div className="host">{machineWord}</div>
        </>
      )}
      {variant === "mirror" && (
        <div className="capture-frame">
          <div className="bar">
            <span />
            <em>iPhone Mirroring</em>
          </div>
          <div className="inner">
            <div>
              <span />
              <span />
              <span />
            </div>
          </div>
        </div>
      )}
    </figure>
  );
}
