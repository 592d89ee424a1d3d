// The page's one view of its host. Everything outside src/bridge/ receives a
// Bridge as a parameter, so tests can hand in a fake and the page never knows
// which host it runs under.

export type CommandArgs = Record<string, unknown>;

export type Unlisten = () => void;

export type EventHandler = (payload: unknown) => void;

export interface DragOutRequest {
  /** Absolute paths of the files to drag out of the window. */
  item: string[];
  /** Picture shown under the pointer while dragging, as a PNG data URL. */
  image: string;
}

export interface Bridge {
  /** True only when a host answers: the desktop program or the test host. */
  readonly inShell: boolean;
  /**
   * Runs a named command with one JSON argument object. Resolves with the
   * command's answer and rejects with its rejection exactly as the host sent
   * them (an error record, or a plain text for the few commands that refuse
   * with one); a failure of the transport itself rejects with an Error.
   */
  invoke(command: string, args?: CommandArgs): Promise<unknown>;
  /** Resolves once the host delivers the event to this page. */
  listen(event: string, handler: EventHandler): Promise<Unlisten>;
  setWindowTitle(title: string): Promise<void>;
  /** Moves the window with the pointer; called on a press in a drag region. */
  startWindowDrag(): Promise<void>;
  toggleMaximize(): Promise<void>;
  startDragOut(request: DragOutRequest): Promise<void>;
  /** The address under which the host serves a local file as an image. */
  assetUrl(path: string): string;
}

/** Window operations as both host protocols name them. */
export type WindowOperation = "set_title" | "begin_move" | "toggle_maximize" | "drag_out";
