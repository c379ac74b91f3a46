// lockProbe: `tamrix-core lock-probe PATH`, which tells whether another instance holds the
// single-instance lock on PATH (docs/protocol.md, "Lock probe"). The probe writes one line:
// "locked" when it took the lock, which it then holds until its standard input closes, or
// "busy" when another process holds it. When PATH cannot be opened it writes nothing and exits
// with status 101, saying "open lock file" on standard error.
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";

export type LockProbe =
  | {
      state: "locked";
      // Closes the probe's standard input, which releases the lock, and waits for its exit.
      release: () => Promise<void>;
    }
  | { state: "busy" };

export class LockProbeError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "LockProbeError";
  }
}

// Probes the lock on `path` (relative paths count from this process's working directory) with
// `program`, the path of tamrix-core. While the answer is "locked", the lock is this process's
// until release() or this process's end.
export function lockProbe(program: string, path: string): Promise<LockProbe> {
  const child = spawn(program, ["lock-probe", path], { stdio: ["pipe", "pipe", "pipe"] });
  child.stdin.on("error", () => {});
  let stderr = "";
  child.stderr.setEncoding("utf8");
  child.stderr.on("data", (chunk: string) => {
    stderr += chunk;
  });
  const exited = new Promise<number | null>((resolve, reject) => {
    child.once("close", (code) => resolve(code));
    child.once("error", (error) => reject(new LockProbeError(`lock-probe: ${error.message}`)));
  });
  const lines = createInterface({ input: child.stdout, crlfDelay: Infinity });
  const first = new Promise<string | undefined>((resolve) => {
    lines.once("line", resolve);
    lines.once("close", () => resolve(undefined));
  });

  return first.then(async (line): Promise<LockProbe> => {
    lines.close();
    if (line === "locked") {
      return {
        state: "locked",
        release: async () => {
          child.stdin.end();
          const code = await exited;
          if (code !== 0) throw new LockProbeError(`lock-probe ended with status ${String(code)}`);
        },
      };
    }
    child.stdin.end();
    const code = await exited;
    if (line === "busy" && code === 0) {
      return { state: "busy" };
    }
    const said = stderr.trim() === "" ? "" : `: ${stderr.trim()}`;
    throw new LockProbeError(
      `lock-probe answered ${line === undefined ? "nothing" : JSON.stringify(line)} ` +
        `and ended with status ${String(code)}${said}`,
    );
  });
}
