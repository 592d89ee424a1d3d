import { type Answer, scriptedHost } from "./scriptedHost";
import { startAnswers } from "./records";
import { createDesktopController } from "../app/controller";

/** Lets every answer already due arrive. */
export const settle = async () => {
  for (let k = 0; k < 20; k += 1) await new Promise((resolve) => setTimeout(resolve, 0));
};

// A controller over a scripted host, with a clock the test moves and waits
// that end at once but are recorded.
export async function startedController(table: Record<string, Answer> = {}) {
  const host = scriptedHost(startAnswers(table));
  const clock = { nowMs: 1_000_000, waits: [] as number[] };
  const controller = createDesktopController(host.bridge, {
    now: () => clock.nowMs,
    wait: async (ms) => {
      clock.waits.push(ms);
    },
  });
  const stop = controller.start();
  await settle();
  host.calls.length = 0;
  return { host, clock, controller, stop, state: () => controller.store.get(), ...controller.actions, ...controller.handlers };
}
