import { type ChildProcessWithoutNullStreams, spawn } from "node:child_process";
import { PROGRAMS } from "./buildTree";
import { LineReader } from "./lineReader";

// The test host (tests/host/README.md): the program's whole command layer and
// its real capture, serving the built page with the bridge it speaks. The
// page under test talks to it alone; the road's checks read the recorded
// shell and the events beside it.

export interface HostReady {
  port: number;
  token: string;
  companionPort: number;
}

export class TestHost {
  private exit: Promise<number | null>;

  private constructor(
    private readonly child: ChildProcessWithoutNullStreams,
    readonly ready: HostReady,
    private readonly stderr: () => string,
  ) {
    this.exit = new Promise((resolve) => {
      if (child.exitCode !== null || child.signalCode !== null) resolve(child.exitCode);
      else child.once("exit", (code) => resolve(code));
    });
  }

  static async start(dataDir: string, env: Record<string, string>, urls: string[] = []): Promise<TestHost> {
    const args = ["--data-dir", dataDir, ...urls.flatMap((url) => ["--url", url])];
    const child = spawn(PROGRAMS.testHost, args, { stdio: ["pipe", "pipe", "pipe"], env: { ...process.env, ...env } });
    let stderr = "";
    child.stderr.setEncoding("utf8");
    child.stderr.on("data", (chunk: string) => (stderr += chunk));
    const lines = new LineReader(child.stdout);
    try {
      const ready = JSON.parse(await lines.next(30_000, "the test host")) as HostReady;
      return new TestHost(child, ready, () => stderr);
    } catch (error) {
      child.kill("SIGKILL");
      throw new Error(`${(error as Error).message}; host said: ${stderr}`);
    }
  }

  get origin(): string {
    return `http://127.0.0.1:${this.ready.port}`;
  }

  /** The page's address; the token rides in the fragment, as the bridge expects. */
  get pageUrl(): string {
    return `${this.origin}/index.html#test-host-token=${this.ready.token}`;
  }

  get pid(): number {
    return this.child.pid ?? -1;
  }

  get standardError(): string {
    return this.stderr();
  }

  async request(method: "GET" | "POST", path: string, body?: unknown): Promise<unknown> {
    const response = await fetch(`${this.origin}${path}`, {
      method,
      headers: { Authorization: `Bearer ${this.ready.token}`, "Content-Type": "application/json" },
      ...(body === undefined ? {} : { body: JSON.stringify(body) }),
    });
    return response.json();
  }

  /** A command straight to the command layer, for reading state beside the page. */
  async invoke(command: string, args: unknown = {}): Promise<{ ok?: unknown; err?: unknown }> {
    return (await this.request("POST", `/invoke/${encodeURIComponent(command)}`, args)) as { ok?: unknown; err?: unknown };
  }

  async events(after = 0): Promise<Array<{ seq: number; event: string; payload: unknown }>> {
    return (await this.request("GET", `/events?after=${after}`)) as Array<{ seq: number; event: string; payload: unknown }>;
  }

  async shell(): Promise<Record<string, unknown>> {
    return (await this.request("GET", "/shell")) as Record<string, unknown>;
  }

  /** Exactly what a second start of the program delivers. */
  async secondStart(...links: string[]): Promise<unknown> {
    return this.request("POST", "/shell/second-start", { argv: ["larkpin-desktop", ...links] });
  }

  /** Ends the host the way a crash or a power cut would: nothing runs after. */
  async kill(): Promise<void> {
    this.child.kill("SIGKILL");
    await this.exit;
  }

  async waitExit(timeoutMs = 10_000): Promise<number | null> {
    let timer: NodeJS.Timeout | undefined;
    const timeout = new Promise<"timeout">((resolve) => (timer = setTimeout(() => resolve("timeout"), timeoutMs)));
    const result = await Promise.race([this.exit, timeout]);
    clearTimeout(timer);
    if (result === "timeout") throw new Error("the test host did not end");
    return result;
  }

  /** Ends the host if it still runs (after a test, whatever it did). */
  async stop(): Promise<void> {
    if (this.child.exitCode !== null || this.child.signalCode !== null) return;
    this.child.kill("SIGTERM");
    const timer = setTimeout(() => this.child.kill("SIGKILL"), 5_000);
    await this.exit;
    clearTimeout(timer);
  }
}
