import type { DesktopState } from "./state";

export type StatePatch = Partial<DesktopState> | ((state: DesktopState) => Partial<DesktopState>);

export interface DesktopStore {
  get(): DesktopState;
  update(patch: StatePatch): void;
  /** The listener runs after every update with the state before it. */
  subscribe(listener: (previous: DesktopState) => void): () => void;
}

// The controller's one holder of state. Actions read the state current at
// the moment they look, so a shortcut or an answer that arrives late sees
// what has happened since; the last write wins.
export function createDesktopStore(initial: DesktopState): DesktopStore {
  let state = initial;
  const listeners = new Set<(previous: DesktopState) => void>();
  return {
    get: () => state,
    update(patch) {
      const previous = state;
      const change = typeof patch === "function" ? patch(state) : patch;
      state = { ...state, ...change };
      for (const listener of [...listeners]) listener(previous);
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}
