// What the tests share: the built programs, temporary directories, a pending-only account
// server on 127.0.0.1, and the test account server of core/tests/account_server.
import { spawn, type ChildProcessByStdio } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface, type Interface } from "node:readline";
import type { Readable, Writable } from "node:stream";
import { fileURLToPath } from "node:url";

// dist/test/support.js → the repository's root.
const root = resolve(dirname(fileURLToPath(import.meta.url)), "../../../..");
const bin = process.env.TAMRIX_BIN_DIR ?? join(root, "build/debug/bin");

// The tamrix-core under test: TAMRIX_CORE, or the debug build's.
export const coreProgram = process.env.TAMRIX_CORE ?? join(bin, "tamrix-core");
// The scriptable stand-in for tamrix-vault, with a file-backed store (core/tests/fakes).
export const fakeVaultProgram = process.env.TAMRIX_FAKE_VAULT ?? join(bin, "tamrix-fake-vault");

export function tempDir(t: { after: (fn: () => void) => void }): string {
  const dir = mkdtempSync(join(tmpdir(), "tamrix-client-"));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// An environment for tamrix-core with a data directory and a fake vault store of its own in
// `dir`, and the account server at `accountUrl`.
export function coreEnv(dir: string, accountUrl = "http://127.0.0.1:9"): NodeJS.ProcessEnv {
  return {
    PATH: process.env.PATH,
    HOME: dir,
    TAMRIX_CODE_HOME: join(dir, "code"),
    TAMRIX_ACCOUNT_URL: accountUrl,
    TAMRIX_VAULT: fakeVaultProgram,
    TAMRIX_FAKE_VAULT_DIR: dir,
  };
}

// An account server whose device codes are never approved: every token poll is answered
// "authorization_pending". Counts the polls.
export async function pendingServer(t: { after: (fn: () => Promise<void>) => void }) {
  const state = { polls: 0 };
  const server: Server = createServer((request, response) => {
    request.resume();
    const json = (status: number, body: unknown) => {
      response.writeHead(status, { "content-type": "application/json" });
      response.end(JSON.stringify(body));
    };
    if (request.url === "/api/auth/device/code") {
      json(200, {
        device_code: "dc_pending",
        user_code: "WDJB-MJHT",
        verification_uri: `${origin}/device`,
        verification_uri_complete: `${origin}/device?user_code=WDJB-MJHT`,
        expires_in: 900,
        interval: 1,
      });
    } else if (request.url === "/api/auth/device/token") {
      state.polls++;
      json(400, { error: "authorization_pending", error_description: "Authorization pending" });
    } else {
      json(404, {});
    }
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const address = server.address();
  const port = typeof address === "object" && address !== null ? address.port : 0;
  const origin = `http://127.0.0.1:${port}`;
  t.after(
    () =>
      new Promise<void>((done) => {
        server.closeAllConnections();
        server.close(() => done());
      }),
  );
  return { origin, state };
}

const accountServerDir = join(root, "core/tests/account_server");

// The account server runs on a Node.js of its own, which every package it locks supports
// (scripts/account-server-deps installs it beside the server), not on the one running the tests.
const accountServerNode = join(accountServerDir, "runtime/node_modules/.bin/node");

// Whether scripts/account-server-deps finished installing `dir`'s packages from its present lock
// file: it copies the lock file into node_modules when, and only when, npm ci succeeded.
function installedFromLock(dir: string): boolean {
  const stamp = join(dir, "node_modules/.tamrix-installed-lock");
  if (!existsSync(stamp)) return false;
  return readFileSync(stamp, "utf8") === readFileSync(join(dir, "package-lock.json"), "utf8");
}

// Why the test account server cannot run here, or undefined when it can.
export function accountServerMissing(): string | undefined {
  const runtime = join(accountServerDir, "runtime");
  if (!installedFromLock(runtime) || !existsSync(accountServerNode)) {
    return (
      `the account server's Node.js is not installed in ${runtime} ` +
      "(scripts/account-server-deps installs it)"
    );
  }
  if (!installedFromLock(accountServerDir)) {
    return (
      "the account server's npm packages are not installed from its package-lock.json in " +
      `${accountServerDir} (scripts/account-server-deps installs them)`
    );
  }
  return undefined;
}

const started: AccountServer[] = [];

// Ends every account server started by this file's tests.
export async function stopAccountServers(): Promise<void> {
  await Promise.all(started.splice(0).map((server) => server.stop()));
}

// The test account server (server.mjs under its own Node.js), driven through its control channel on
// standard input and output, as core/tests/account_server.cc drives it.
export class AccountServer {
  private readonly child: ChildProcessByStdio<Writable, Readable, null>;
  private readonly lines: Interface;
  private readonly queue: string[] = [];
  private waiting: ((line: string | undefined) => void) | undefined;
  origin = "";

  private constructor(options: { interval: string; expiresIn: string }) {
    this.child = spawn(
      accountServerNode,
      [join(accountServerDir, "server.mjs"), "--port", "0", "--interval", options.interval,
        "--expires-in", options.expiresIn],
      { stdio: ["pipe", "pipe", "inherit"] },
    );
    this.lines = createInterface({ input: this.child.stdout, crlfDelay: Infinity });
    this.lines.on("line", (line) => {
      const waiter = this.waiting;
      this.waiting = undefined;
      if (waiter !== undefined) waiter(line);
      else this.queue.push(line);
    });
    this.lines.on("close", () => this.waiting?.(undefined));
  }

  // Starts the server; stop() ends it, also when the start failed.
  static async start(
    options = { interval: "1s", expiresIn: "30m" },
  ): Promise<AccountServer> {
    const server = new AccountServer(options);
    started.push(server);
    // Loading better-auth takes about two seconds; a loaded machine may need many more.
    const first = await server.readLine(60_000);
    if (first === undefined || !first.startsWith("listening ")) {
      throw new Error(`the account server did not start; it said: ${String(first)}`);
    }
    server.origin = first.slice("listening ".length);
    return server;
  }

  // One control command ("user EMAIL PASSWORD NAME", "approve CODE EMAIL PASSWORD", ...) and
  // its one-line answer.
  async command(line: string): Promise<string> {
    this.child.stdin.write(`${line}\n`);
    return (await this.readLine(30_000)) ?? "(no answer)";
  }

  private readLine(ms: number): Promise<string | undefined> {
    const queued = this.queue.shift();
    if (queued !== undefined) return Promise.resolve(queued);
    return new Promise((resolve) => {
      const timer = setTimeout(() => {
        this.waiting = undefined;
        resolve(undefined);
      }, ms);
      this.waiting = (line) => {
        clearTimeout(timer);
        resolve(line);
      };
    });
  }

  // Closing the control channel ends the server.
  stop(): Promise<void> {
    return new Promise((resolve) => {
      if (this.child.exitCode !== null || this.child.signalCode !== null) {
        resolve();
        return;
      }
      this.child.once("exit", () => resolve());
      this.child.stdin.end();
    });
  }
}
