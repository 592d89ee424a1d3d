import type { EventHandler } from "../bridge/bridge";
import { fakeBridge } from "./fakeBridge";

/** A refusal the scripted host answers with, exactly as given. */
export class Refusal {
  constructor(readonly value: unknown) {}
}

export type Answer = unknown | Refusal | ((args: Record<string, unknown>) => unknown);

// A bridge whose commands answer from a table (a value, a Refusal, or a
// function of the arguments); every call is recorded in order, and events
// can be pushed to the handlers the page has subscribed.
export function scriptedHost(table: Record<string, Answer> = {}) {
  const bridge = fakeBridge();
  const answers: Record<string, Answer> = { ...table };
  const handlers = new Map<string, Set<EventHandler>>();
  const calls: [string, Record<string, unknown>][] = [];
  bridge.invoke.mockImplementation(async (command, args = {}) => {
    calls.push([command, args]);
    if (!(command in answers)) throw new Error(`unscripted command ${command}`);
    let answer = answers[command];
    if (typeof answer === "function") answer = (answer as (a: Record<string, unknown>) => unknown)(args);
    if (answer instanceof Refusal) throw answer.value;
    return answer;
  });
  bridge.listen.mockImplementation(async (event, handler) => {
    const set = handlers.get(event) ?? new Set();
    set.add(handler);
    handlers.set(event, set);
    return () => set.delete(handler);
  });
  return {
    bridge,
    calls,
    answers,
    commandNames: () => calls.map(([name]) => name),
    emit(event: string, payload: unknown) {
      for (const handler of handlers.get(event) ?? []) handler(payload);
    },
    listening: (event: string) => (handlers.get(event)?.size ?? 0) > 0,
    reset: () => {
      calls.length = 0;
    },
  };
}
