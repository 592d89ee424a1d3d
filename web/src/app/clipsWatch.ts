import { invokeCommand } from "../bridge/catalogue";
import { toCloudError } from "../records/errors";
import type { ControllerContext } from "./context";
import type { DesktopState } from "./state";

/**
 * Loads the clips of a completed session, and for a video capture its
 * check, whenever the session's status or folder changes. Answers that
 * arrive after a further change (or after the page has gone) are dropped.
 */
export function createClipsWatch(ctx: ControllerContext) {
  let generation = 0;
  const current = (mine: number) => mine === generation;

  async function load(directory: string, mine: number): Promise<void> {
    try {
      const clips = await invokeCommand(ctx.host, "session_clips", { directory });
      if (!current(mine)) return;
      ctx.store.update({ clips });
      if (clips.length === 0) return;
      const videoInspection = await invokeCommand(ctx.host, "inspect_video_capture", { directory });
      if (current(mine)) ctx.store.update({ videoInspection });
    } catch (failure) {
      if (current(mine)) ctx.store.update({ cloudError: toCloudError(failure) });
    }
  }

  return {
    watch(previous: DesktopState): void {
      const { session } = ctx.store.get();
      if (session?.status === previous.session?.status && session?.directory === previous.session?.directory) return;
      const mine = ++generation;
      ctx.store.update({ videoInspection: undefined });
      if (session?.status !== "completed") {
        ctx.store.update({ clips: [] });
        return;
      }
      void load(session.directory, mine);
    },
    stop(): void {
      generation += 1;
    },
  };
}
