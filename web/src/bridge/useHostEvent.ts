import { useEffect, useRef } from "react";
import type { Bridge } from "./bridge";
import { type EventName, listenEvent } from "./catalogue";

/**
 * Subscribes to a host event while the component is mounted, and undoes the
 * subscription when it goes. The handler that runs is always the latest one
 * given, so it sees the state current when the event arrives.
 */
export function useHostEvent(host: Bridge, name: EventName, handler: (payload: unknown) => void): void {
  const latest = useRef(handler);
  useEffect(() => {
    latest.current = handler;
  });
  useEffect(() => {
    let unlisten: (() => void) | undefined;
    let gone = false;
    listenEvent(host, name, (payload) => latest.current(payload)).then(
      (stop) => {
        if (gone) stop();
        else unlisten = stop;
      },
      (error: unknown) => console.error(`Subscription to ${name} failed`, error),
    );
    return () => {
      gone = true;
      unlisten?.();
    };
  }, [host, name]);
}
