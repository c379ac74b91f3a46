// Core: tamrix-core started as a child process, and one typed function per method of its
// JSON-RPC service (docs/protocol.md). One JSON text per line each way; the ids are small
// integers that this client makes, and replies, which come in the order the requests finish,
// are matched to their calls by id.
//
// The types of params and results come from src/generated (npm run generate), named after the
// methods, so that this file does not depend on the names the generator gives the schemas.
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { createInterface } from "node:readline";

import type * as Methods from "./generated/index.js";
import { readJson, writeJson, type JsonValue } from "./json.js";

type ResultOf<M extends (...args: never[]) => Promise<unknown>> = Awaited<ReturnType<M>>;

export type Hello = ResultOf<Methods.CoreHello>;
export type Slept = ResultOf<Methods.CoreSleep>;
export type StoredToken = ResultOf<Methods.AccountToken>;
export type Status = ResultOf<Methods.AccountStatus>;
export type SignedOut = ResultOf<Methods.AccountLogout>;
export type LoginStarted = ResultOf<Methods.AccountLoginStart>;
export type LoginCancelled = ResultOf<Methods.AccountLoginCancel>;
export type SleepMs = NonNullable<Parameters<Methods.CoreSleep>[0]> | bigint;

// An error reply: `code` is -32601 or -32000 (the only codes a call of this client can draw),
// `message` is the service's text, meant for the user for -32000.
export class RpcError extends Error {
  readonly code: number;
  constructor(code: number, message: string) {
    super(message);
    this.name = "RpcError";
    this.code = code;
  }
}

// The call had no reply because tamrix-core ended (or never started).
export class CoreExitedError extends Error {
  readonly exitCode: number | null;
  readonly signal: NodeJS.Signals | null;
  constructor(message: string, exitCode: number | null, signal: NodeJS.Signals | null) {
    super(message);
    this.name = "CoreExitedError";
    this.exitCode = exitCode;
    this.signal = signal;
  }
}

export interface CoreOptions {
  // The environment of tamrix-core (TAMRIX_ACCOUNT_URL, TAMRIX_CODE_HOME, TAMRIX_VAULT, ...);
  // this process's environment when absent.
  env?: NodeJS.ProcessEnv;
}

export interface Exit {
  code: number | null;
  signal: NodeJS.Signals | null;
}

interface Pending {
  resolve: (result: unknown) => void;
  reject: (error: Error) => void;
  // The reply's result holds the caller's own values: read it keeping big integers exact.
  exact: boolean;
}

export class Core {
  private readonly child: ChildProcessWithoutNullStreams;
  private readonly pending = new Map<number, Pending>();
  private nextId = 1;
  private ended: CoreExitedError | undefined;
  private readonly exited: Promise<Exit>;
  // Reply lines that matched no call. tamrix-core answers every request once and this client
  // sends only requests it decodes, so this stays 0; the tests check that it does.
  unmatchedReplies = 0;

  // Starts `program` (the path of tamrix-core) as the service.
  constructor(program: string, options: CoreOptions = {}) {
    this.child = spawn(program, [], {
      env: options.env ?? process.env,
      stdio: ["pipe", "pipe", "pipe"],
    });
    // tamrix-core writes nothing to standard error but the start-up failure of status 101.
    let stderr = "";
    this.child.stderr.setEncoding("utf8");
    this.child.stderr.on("data", (chunk: string) => {
      stderr += chunk;
    });
    // A write after the process has gone fails with EPIPE; the exit rejects the calls.
    this.child.stdin.on("error", () => {});
    const lines = createInterface({ input: this.child.stdout, crlfDelay: Infinity });
    lines.on("line", (line) => this.receive(line));
    const linesDone = new Promise<void>((resolve) => lines.once("close", resolve));
    const processDone = new Promise<Exit>((resolve) => {
      this.child.once("exit", (code, signal) => resolve({ code, signal }));
      this.child.once("error", (error) => {
        const why = `tamrix-core could not be started: ${error.message}`;
        this.end(new CoreExitedError(why, null, null));
        resolve({ code: null, signal: null });
      });
    });
    // Every reply written before the exit is read before the calls still waiting are rejected.
    this.exited = Promise.all([processDone, linesDone]).then(([exit]) => {
      const how = exit.signal !== null ? `signal ${exit.signal}` : `status ${String(exit.code)}`;
      const said = stderr.trim() === "" ? "" : `: ${stderr.trim()}`;
      this.end(new CoreExitedError(`tamrix-core ended with ${how}${said}`, exit.code, exit.signal));
      return exit;
    });
  }

  // core.hello: which service this is (protocol 1).
  hello(): Promise<Hello> {
    return this.call("core.hello");
  }

  // core.echo: `params` back, unchanged as a value (object members sorted); null without params.
  // Integers outside JavaScript's safe range come back as bigints, also those sent as numbers.
  echo(params?: JsonValue): Promise<JsonValue> {
    return this.call("core.echo", params, true);
  }

  // core.sleep: waits `ms` (capped at 10000) without holding up other calls; anything but a
  // non-negative integer counts as 0. A bigint carries values beyond 2^53 exactly.
  sleep(ms?: SleepMs): Promise<Slept> {
    return this.call("core.sleep", ms === undefined ? undefined : { ms });
  }

  // account.token: the stored token, or null.
  token(): Promise<StoredToken> {
    return this.call("account.token");
  }

  // account.status: signed out, signed in (with the user), offline or expired; narrow on
  // `signedIn`, then on `offline`/`expired`.
  status(): Promise<Status> {
    return this.call("account.status");
  }

  // account.logout: revokes and removes the stored token.
  logout(): Promise<SignedOut> {
    return this.call("account.logout");
  }

  // account.loginStart: a device code for the user to approve at `url`.
  loginStart(): Promise<LoginStarted> {
    return this.call("account.loginStart");
  }

  // account.loginWait: waits for the user's approval of the pending sign-in. When `signal`
  // aborts, account.loginCancel is sent and the wait settles with the service's answer: the
  // RpcError "Sign in cancelled", or the new status if the approval came first (the token is
  // then stored). A signal aborted already sends nothing and rejects with its reason.
  loginWait(options: { signal?: AbortSignal } = {}): Promise<Status> {
    const { signal } = options;
    if (signal?.aborted === true) {
      return Promise.reject(signal.reason instanceof Error ? signal.reason : new Error("aborted"));
    }
    const wait = this.call<Status>("account.loginWait");
    if (signal !== undefined) {
      const cancel = (): void => {
        // Its failure (the process gone) shows in the wait's own rejection.
        this.loginCancel().catch(() => {});
      };
      signal.addEventListener("abort", cancel, { once: true });
      const done = (): void => signal.removeEventListener("abort", cancel);
      wait.then(done, done);
    }
    return wait;
  }

  // account.loginCancel: ends the wait in progress, if any.
  loginCancel(): Promise<LoginCancelled> {
    return this.call("account.loginCancel");
  }

  // Closes standard input. tamrix-core still answers every call in flight, then exits.
  close(): Promise<Exit> {
    this.child.stdin.end();
    return this.exited;
  }

  // Ends the process at once; the calls in flight reject with CoreExitedError.
  kill(signal: NodeJS.Signals = "SIGTERM"): Promise<Exit> {
    this.child.kill(signal);
    return this.exited;
  }

  // Resolves once the process has exited and all its replies have been read.
  get exit(): Promise<Exit> {
    return this.exited;
  }

  private call<T>(method: string, params?: unknown, exact = false): Promise<T> {
    if (this.ended !== undefined) {
      return Promise.reject(this.ended);
    }
    const id = this.nextId++;
    let line: string;
    try {
      const head = `{"id":${id},"jsonrpc":"2.0","method":${JSON.stringify(method)}`;
      line = params === undefined ? `${head}}` : `${head},"params":${writeJson(params, 2)}}`;
      // The writer's output is JSON by construction; a line that JSON.parse refuses would draw a
      // -32700 that matches no call, so it is never sent.
      JSON.parse(line);
    } catch (error) {
      return Promise.reject(error instanceof Error ? error : new Error(String(error)));
    }
    return new Promise<T>((resolve, reject) => {
      this.pending.set(id, { resolve: resolve as (result: unknown) => void, reject, exact });
      this.child.stdin.write(`${line}\n`);
    });
  }

  private receive(line: string): void {
    let reply: { id?: unknown; result?: unknown; error?: { code: number; message: string } };
    try {
      reply = JSON.parse(line) as typeof reply;
    } catch {
      this.unmatchedReplies++;
      return;
    }
    const call = typeof reply.id === "number" ? this.pending.get(reply.id) : undefined;
    if (call === undefined || typeof reply.id !== "number") {
      this.unmatchedReplies++;
      return;
    }
    this.pending.delete(reply.id);
    if (reply.error !== undefined) {
      call.reject(new RpcError(reply.error.code, reply.error.message));
      return;
    }
    if (call.exact) {
      const exact = readJson(line) as { result: JsonValue };
      call.resolve(exact.result);
      return;
    }
    call.resolve(reply.result);
  }

  private end(error: CoreExitedError): void {
    this.ended ??= error;
    for (const call of this.pending.values()) {
      call.reject(this.ended);
    }
    this.pending.clear();
  }
}
