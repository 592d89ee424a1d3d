import type { DragEvent } from "react";
import { BrandMark } from "../chrome/BrandMark";
import { dragPicture } from "./dragPicture";

interface Props {
  appBundlePath?: string | null | undefined;
  /** The shell's drag-out of files; its outcome is not awaited. */
  startDragOut: (request: { item: string[]; image: string }) => void;
}

function WindowBar() {
  return (
    <div className="drag-window-bar">
      <i />
      <i />
      <i />
    </div>
  );
}

// The tile is a real drag source: the system drag of the application bundle
// replaces the web view's own drag of the element.
export function AppDragFigure({ appBundlePath, startDragOut }: Props) {
  const path = appBundlePath ?? "";
  const known = path !== "";
  const onDragStart = (event: DragEvent) => {
    event.preventDefault();
    if (!known) return;
    const image = dragPicture();
    if (image === undefined) return;
    startDragOut({ item: [path], image });
  };
  return (
    <figure className="drag-figure" aria-hidden="true">
      <div className="drag-source">
        <WindowBar />
        <div className={known ? "drag-app is-draggable" : "drag-app"} draggable={known} onDragStart={onDragStart}>
          <BrandMark sizePx={26} />
          <em>Larkpin Desktop</em>
        </div>
        <small>{known ? "여기서 바로 끌어도 됩니다" : "Finder"}</small>
      </div>
      <svg className="drag-arrow" viewBox="0 0 64 24" width={64} height={24}>
        <line x1={2} y1={12} x2={52} y2={12} stroke="var(--line-2)" strokeWidth={1.5} strokeDasharray="4 4" />
        <path d="M52 6l10 6-10 6z" fill="var(--sig)" />
      </svg>
      <div className="drag-target">
        <WindowBar />
        <span className="drag-drop">끌어다 놓기</span>
        <small>입력 모니터링</small>
      </div>
    </figure>
  );
}
