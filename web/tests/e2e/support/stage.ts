import { type ChildProcessWithoutNullStreams, execFile, spawn } from "node:child_process";
import { promisify } from "node:util";
import { PROGRAMS } from "./buildTree";
import { LineReader } from "./lineReader";

const run = promisify(execFile);

// The desktop of one road: a private Xvfb display with openbox, test windows,
// optionally a private sound server and the fake cloud service over TLS on
// 127.0.0.1 (tests/e2e/desktop_stage.cpp). It ends when close() shuts its
// standard input.

export interface StageWindow {
  title: string;
  x: number;
  y: number;
  width: number;
  height: number;
  /** RRGGBB */
  colour: string;
}

export interface StageOptions {
  cloud?: "still" | "video";
  sound?: boolean;
  windows?: StageWindow[];
}

export interface StageReady {
  display: string;
  pulseServer: string | null;
  cloud: { baseUrl: string; caBundle: string } | null;
  windows: Array<{ title: string; id: number; pid: number }>;
}

export interface LoggedPart {
  name: string;
  bytes: number;
  sha256: string;
  value?: string;
  filename?: string;
  type?: string;
}

export interface LoggedRequest {
  method: string;
  target: string;
  headers: Array<[string, string]>;
  bodyBytes: number;
  bodySha256: string;
  body?: string;
  parts?: LoggedPart[];
}

/** The token the stage's service hands out at pairing (tests/e2e/stage_cloud.h). */
export const STAGE_API_TOKEN = "lp_tok_e2e_road";

export function header(request: LoggedRequest, name: string): string | undefined {
  return request.headers.find(([key]) => key.toLowerCase() === name.toLowerCase())?.[1];
}

export class Stage {
  private constructor(
    private readonly child: ChildProcessWithoutNullStreams,
    private readonly lines: LineReader,
    readonly ready: StageReady,
  ) {}

  static async start(options: StageOptions = {}): Promise<Stage> {
    const args: string[] = [];
    if (options.cloud !== undefined) args.push("--cloud", options.cloud);
    if (options.sound === true) args.push("--sound");
    for (const w of options.windows ?? []) {
      args.push("--window", w.title, String(w.x), String(w.y), String(w.width), String(w.height), w.colour);
    }
    const child = spawn(PROGRAMS.stage, args, { stdio: ["pipe", "pipe", "pipe"] });
    let stderr = "";
    child.stderr.setEncoding("utf8");
    child.stderr.on("data", (chunk: string) => (stderr += chunk));
    const lines = new LineReader(child.stdout);
    try {
      const ready = JSON.parse(await lines.next(30_000, "the stage")) as StageReady;
      return new Stage(child, lines, ready);
    } catch (error) {
      child.kill("SIGKILL");
      throw new Error(`${(error as Error).message}; stage said: ${stderr}`);
    }
  }

  /** What the road's programs need to find this desktop and its service. */
  environment(): Record<string, string> {
    const env: Record<string, string> = { DISPLAY: this.ready.display };
    if (this.ready.pulseServer !== null) env.PULSE_SERVER = this.ready.pulseServer;
    if (this.ready.cloud !== null) {
      env.LARKPIN_CLOUD_BASE_URL = this.ready.cloud.baseUrl;
      env.LARKPIN_CLOUD_CA_BUNDLE = this.ready.cloud.caBundle;
    }
    return env;
  }

  async requests(): Promise<LoggedRequest[]> {
    this.child.stdin.write("requests\n");
    return (JSON.parse(await this.lines.next(60_000, "the request log")) as { requests: LoggedRequest[] }).requests;
  }

  /** What test window K printed ("button 1", …) since the last ask. */
  async reports(window = 0): Promise<string[]> {
    this.child.stdin.write(`reports ${window}\n`);
    return (JSON.parse(await this.lines.next(60_000, "the window's reports")) as { reports: string[] }).reports;
  }

  /** Runs xdotool on this display: real pointer and keyboard input. */
  async xdotool(...args: string[]): Promise<void> {
    await run("/usr/bin/xdotool", args, { env: { ...process.env, DISPLAY: this.ready.display } });
  }

  /** A picture of the whole display, as PNG. */
  async screenshot(file: string): Promise<void> {
    await run("/usr/bin/import", ["-window", "root", file], { env: { ...process.env, DISPLAY: this.ready.display } });
  }

  /** A 440 Hz tone of this length on the stage's sound server, in the background. */
  async tone(seconds: number): Promise<void> {
    this.child.stdin.write(`tone ${seconds}\n`);
    const answer = JSON.parse(await this.lines.next(60_000, "the tone")) as { tone?: true; error?: string };
    if (answer.tone !== true) throw new Error(`no tone: ${answer.error ?? "no sound server"}`);
  }

  async close(): Promise<void> {
    if (this.child.exitCode !== null || this.child.signalCode !== null) return;
    const ended = new Promise<void>((resolve) => this.child.once("exit", () => resolve()));
    this.child.stdin.end();
    const timer = setTimeout(() => this.child.kill("SIGKILL"), 10_000);
    await ended;
    clearTimeout(timer);
  }
}
