import type { EventHandler } from "./bridge";

// Keeps the page's handlers per event name, so that a host is told to start
// delivering a name once (on its first handler) and to stop once (after its
// last), however many parts of the page listen.
export class ListenerRegistry {
  private readonly handlers = new Map<string, Set<EventHandler>>();

  /** Returns true when this is the first handler of the name. */
  add(event: string, handler: EventHandler): boolean {
    let set = this.handlers.get(event);
    const first = set === undefined;
    if (set === undefined) {
      set = new Set();
      this.handlers.set(event, set);
    }
    set.add(handler);
    return first;
  }

  /** Returns true when the name has no handler left afterwards. */
  remove(event: string, handler: EventHandler): boolean {
    const set = this.handlers.get(event);
    if (set === undefined || !set.delete(handler)) return false;
    if (set.size > 0) return false;
    this.handlers.delete(event);
    return true;
  }

  get isEmpty(): boolean {
    return this.handlers.size === 0;
  }

  deliver(event: string, payload: unknown): void {
    const set = this.handlers.get(event);
    if (set === undefined) return;
    // A copy, so that a handler that unlistens does not skip its neighbours.
    for (const handler of [...set]) {
      try {
        handler(payload);
      } catch (error) {
        // One faulty handler must not keep the event from the others.
        console.error(`Handler of event ${event} failed`, error);
      }
    }
  }
}
