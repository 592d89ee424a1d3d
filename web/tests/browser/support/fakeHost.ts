import type { Page } from "playwright-core";

// A desktop program played by a script put into the page before it loads:
// it takes the page's messages as the program's web view would, answers
// each command from a table the test controls, and pushes events. Answers
// arrive as microtasks, so the page's clock (page.clock) moves only timers.

/** One scripted answer; "hold" keeps the command unanswered until released. */
export type FakeAnswer = { ok: unknown } | { err: unknown } | { hold: true };

/** A command's answer, or a queue of them (the last one repeats). */
export type AnswerTable = Record<string, FakeAnswer | FakeAnswer[]>;

export interface FakeHostView {
  calls: [string, Record<string, unknown>][];
  listens: string[];
}

export async function installFakeHost(page: Page, answers: AnswerTable): Promise<void> {
  await page.addInitScript((table: AnswerTable) => {
    type Message = { id: number; kind: string; command?: string; args?: Record<string, unknown>; event?: string };
    type PageBridge = { resolve(id: number, json: string): void; reject(id: number, json: string): void; event(name: string, json: string): void };
    const bridge = () => (window as unknown as { __larkpin_bridge: PageBridge }).__larkpin_bridge;
    const reply = (id: number, answer: FakeAnswer) => {
      if ("err" in answer) bridge().reject(id, JSON.stringify(answer.err));
      else if ("ok" in answer) bridge().resolve(id, JSON.stringify(answer.ok));
    };
    const held: { id: number; command: string }[] = [];
    const host = {
      calls: [] as [string, Record<string, unknown>][],
      listens: [] as string[],
      answers: table,
      answer(command: string, answer: FakeAnswer | FakeAnswer[]) {
        host.answers[command] = answer;
      },
      release(command: string, answer: FakeAnswer) {
        const index = held.findIndex((entry) => entry.command === command);
        const [entry] = held.splice(index, 1);
        if (entry !== undefined) reply(entry.id, answer);
      },
      emit(event: string, payload: unknown) {
        bridge().event(event, JSON.stringify(payload));
      },
    };
    (window as unknown as { __fakeHost: typeof host }).__fakeHost = host;
    const postMessage = (text: string) => {
      const message = JSON.parse(text) as Message;
      if (message.kind !== "invoke") {
        if (message.kind === "listen" && message.event !== undefined) host.listens.push(message.event);
        void Promise.resolve().then(() => reply(message.id, { ok: null }));
        return;
      }
      const command = message.command ?? "";
      host.calls.push([command, message.args ?? {}]);
      const entry = host.answers[command];
      const answer: FakeAnswer = Array.isArray(entry) ? ((entry.length > 1 ? entry.shift() : entry[0]) ?? { err: "empty" }) : (entry ?? { err: `unscripted command ${command}` });
      if ("hold" in answer) {
        held.push({ id: message.id, command });
        return;
      }
      void Promise.resolve().then(() => reply(message.id, answer));
    };
    (window as unknown as { webkit: unknown }).webkit = { messageHandlers: { larkpin: { postMessage } } };
  }, answers);
}

type HostInPage = {
  calls: [string, Record<string, unknown>][];
  listens: string[];
  answer(command: string, answer: FakeAnswer | FakeAnswer[]): void;
  release(command: string, answer: FakeAnswer): void;
  emit(event: string, payload: unknown): void;
};
const inPage = "window.__fakeHost";

/** The driver of a page under the fake host: its calls, its answers and its events. */
export function drive(page: Page) {
  return {
    calls: () => page.evaluate<[string, Record<string, unknown>][]>(`${inPage}.calls`),
    commandNames: async () => (await page.evaluate<[string, unknown][]>(`${inPage}.calls`)).map(([name]) => name),
    listens: () => page.evaluate<string[]>(`${inPage}.listens`),
    clearCalls: () => page.evaluate(`${inPage}.calls.length = 0`),
    answer: (command: string, answer: FakeAnswer | FakeAnswer[]) =>
      page.evaluate(([c, a]) => (window as unknown as { __fakeHost: HostInPage }).__fakeHost.answer(c as string, a as FakeAnswer), [command, answer] as const),
    release: (command: string, answer: FakeAnswer) =>
      page.evaluate(([c, a]) => (window as unknown as { __fakeHost: HostInPage }).__fakeHost.release(c as string, a as FakeAnswer), [command, answer] as const),
    emit: (event: string, payload: unknown) =>
      page.evaluate(([e, p]) => (window as unknown as { __fakeHost: HostInPage }).__fakeHost.emit(e as string, p), [event, payload] as const),
  };
}
