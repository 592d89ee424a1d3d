import "./pickers.css";
import { X } from "lucide-react";

// The foot the two pickers share: a two-line note and the close button.
export function SheetFoot({ lines, onClose }: { lines: [string, string]; onClose: () => void }) {
  return (
    <div className="sheet-foot">
      <span className="note">
        {lines[0]}
        <br />
        {lines[1]}
      </span>
      <button type="button" className="btn" onClick={onClose}>
        <X size={15} /> 닫기
      </button>
    </div>
  );
}
