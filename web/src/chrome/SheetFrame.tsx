import type { ReactNode } from "react";

interface Props {
  titleId: string;
  onClose: () => void;
  /** The settings sheet and the input guide are narrow; the pickers are not. */
  width: "narrow" | "wide";
  children: ReactNode;
}

// The modal frame the sheets share: a backdrop whose click closes the sheet,
// and the sheet itself, whose clicks stay inside.
export function SheetFrame({ titleId, onClose, width, children }: Props) {
  return (
    <div className="sheet-backdrop" role="presentation" onClick={onClose}>
      <section
        className={width === "narrow" ? "sheet is-narrow" : "sheet"}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        onClick={(event) => event.stopPropagation()}
      >
        {children}
      </section>
    </div>
  );
}
