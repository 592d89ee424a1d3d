import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { expect } from "vitest";
import type { TestHost } from "./testHost";

const run = promisify(execFile);

// What the video road reads beside the page: the clips as a player reads
// them, the files' digests, and the browser sign-in that the host records.

export interface ClipStreams {
  video: { codec: string; width: number; height: number; seconds: number } | undefined;
  audio: { codec: string; sampleRate: number; seconds: number } | undefined;
}

interface ProbedStream {
  codec_type: string;
  codec_name: string;
  width?: number;
  height?: number;
  sample_rate?: string;
  duration?: string;
}

export async function probeClip(file: string): Promise<ClipStreams> {
  const { stdout } = await run("/usr/bin/ffprobe", ["-v", "error", "-show_streams", "-of", "json", file]);
  const streams = (JSON.parse(stdout) as { streams: ProbedStream[] }).streams;
  const video = streams.find((s) => s.codec_type === "video");
  const audio = streams.find((s) => s.codec_type === "audio");
  return {
    video:
      video === undefined
        ? undefined
        : { codec: video.codec_name, width: video.width ?? 0, height: video.height ?? 0, seconds: Number(video.duration) },
    audio:
      audio === undefined
        ? undefined
        : { codec: audio.codec_name, sampleRate: Number(audio.sample_rate), seconds: Number(audio.duration) },
  };
}

/** The sound's mean volume in dB (0 is full scale; digital silence reads about -91). */
export async function meanVolumeDb(file: string): Promise<number> {
  const args = ["-hide_banner", "-nostats", "-i", file, "-map", "0:a", "-af", "volumedetect", "-f", "null", "-"];
  const { stderr } = await run("/usr/bin/ffmpeg", args);
  const found = /mean_volume: (-?[\d.]+) dB/.exec(stderr);
  return found === null ? Number.NEGATIVE_INFINITY : Number(found[1]);
}

/** The state token of the connect page that the host opened in the browser. */
export async function connectPageState(host: TestHost, baseUrl: string): Promise<string> {
  let connectUrl: string | undefined;
  await expect
    .poll(async () => {
      const opened = ((await host.shell()).openedUrls as string[] | undefined) ?? [];
      connectUrl = opened.find((url) => url.startsWith(`${baseUrl}/desktop/connect?state=`));
      return connectUrl;
    })
    .toBeDefined();
  return new URL(connectUrl as string).searchParams.get("state") ?? "";
}

/**
 * Finishes the browser sign-in the way the service's connect page would:
 * the browser hands the pairing link to a second start of the program.
 */
export async function deliverPairingLink(host: TestHost, state: string): Promise<void> {
  const code = `lpair_${"e2e0road".repeat(5)}`;
  await host.secondStart(`larkpin://pair?code=${code}&state=${encodeURIComponent(state)}`);
}

/** What the road knows of one clip once it is on disk. */
export interface ClipOnDisk {
  fileName: string;
  startMs: number;
  endMs: number;
  bytes: number;
  sha256: string;
  streams: ClipStreams;
}

/**
 * The desktop-recording conversation a first upload of these clips holds,
 * request by request: the project check (the service does not know the
 * project yet) and creation, the recording, each clip's segment with its
 * screen and system-audio chunks and its completion, the recording's
 * completion (answered "completed" at once, so no poll), and the project
 * read that verifies it.
 */
export function videoConversation(projectId: string, recordingId: string, clips: readonly ClipOnDisk[]): string[] {
  const project = `/api/projects/${projectId}`;
  const recording = `${project}/desktop-recordings/${recordingId}`;
  const lines = [`GET ${project}`, "POST /api/projects", `POST ${project}/desktop-recordings`, `GET ${recording}`];
  clips.forEach((clip, i) => {
    const segment = `${recording}/segments/${i}`;
    lines.push(`PUT ${segment}`);
    for (const role of clip.streams.audio === undefined ? ["screen"] : ["screen", "system-audio"]) {
      // One chunk per track: every clip of the road is far below 8 MiB.
      lines.push(`PUT ${segment}/tracks/${role}/chunks/0`);
    }
    lines.push(`POST ${segment}/complete`);
  });
  lines.push(`POST ${recording}/complete`, `GET ${project}`);
  return lines;
}

interface Trigger {
  occurredAtMs: number;
  normalizedX: number;
  normalizedY: number;
  label: string;
  interactionContext?: unknown;
}

export interface ManifestStep {
  id: string;
  stepType: string;
  trigger: Trigger;
}

/** The segment body of planned clip i: its tracks, and the click that opened it. */
export function expectedSegment(
  i: number,
  clip: ClipOnDisk,
  durationMs: number,
  canvas: { width: number; height: number },
  recordedAt: string,
  steps: readonly ManifestStep[],
): Record<string, unknown> {
  const screen = {
    byteLength: clip.bytes,
    codec: "h264",
    durationMs,
    fileName: clip.fileName,
    height: canvas.height,
    mimeType: "video/mp4",
    producer: "windows.gdi",
    role: "screen",
    sha256: clip.sha256,
    timelineOffsetMs: 0,
    width: canvas.width,
  };
  const { width: _w, height: _h, ...rest } = screen;
  const audio = { ...rest, codec: "aac", mimeType: "audio/mp4", producer: "windows.wasapi", role: "system-audio" };
  const step = steps.find(
    (s) => s.stepType === "click" && s.trigger.occurredAtMs >= clip.startMs && s.trigger.occurredAtMs < clip.endMs,
  );
  const body: Record<string, unknown> = {
    boundary: step === undefined ? "stop" : "click",
    clientSegmentId: `clip-${i}`,
    recordedAt,
    tracks: clip.streams.audio === undefined ? [screen] : [screen, audio],
  };
  if (step !== undefined) {
    const nx = Math.min(Math.max(step.trigger.normalizedX, 0), 0.999999);
    const ny = Math.min(Math.max(step.trigger.normalizedY, 0), 0.999999);
    body.click = {
      clickAtMs: Math.min(durationMs - 1, step.trigger.occurredAtMs - clip.startMs),
      ...(step.trigger.interactionContext === undefined ? {} : { interactionContext: step.trigger.interactionContext }),
      label: [...step.trigger.label].slice(0, 240).join(""),
      normalizedX: nx,
      normalizedY: ny,
      x: canvas.width * nx,
      y: canvas.height * ny,
    };
  }
  return body;
}

/** The clip index as the program stores it: pretty, four-space members, one line feed at the end. */
export function clipIndexText(clips: ReadonlyArray<Record<string, unknown>>): string {
  if (clips.length === 0) return "[]\n";
  const objects = clips.map((clip) => {
    const members = ["endMs", "fileName", "index", "kind", "startMs", "stepCount"].map(
      (key) => `    ${JSON.stringify(key)}: ${JSON.stringify(clip[key])}`,
    );
    return `  {\n${members.join(",\n")}\n  }`;
  });
  return `[\n${objects.join(",\n")}\n]\n`;
}
