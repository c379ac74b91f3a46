// The core methods, the values the client refuses to send, the account errors, and what
// happens to calls in flight when tamrix-core ends; against the built tamrix-core.
import assert from "node:assert/strict";
import { test } from "node:test";

import { Core, CoreExitedError, RpcError, writeJson, type JsonValue } from "../src/index.js";
import { coreEnv, coreProgram, pendingServer, tempDir } from "./support.js";

// A call that never settles fails its test instead of holding up the run.
const timeout = 20_000;

// A started Core that the test's end closes and checks for stray replies.
function startCore(t: { after: (fn: () => Promise<void>) => void }, env?: NodeJS.ProcessEnv) {
  const core = new Core(coreProgram, env === undefined ? {} : { env });
  t.after(async () => {
    await core.kill("SIGKILL");
    assert.equal(core.unmatchedReplies, 0);
  });
  return core;
}

// The written form of a value, members in their order, bigints as digits.
const written = (value: JsonValue): string => writeJson(value, 2);

function nested(levels: number): JsonValue {
  let value: JsonValue = 0;
  for (let i = 0; i < levels; i++) value = [value];
  return value;
}

test("core.hello names protocol 1", { timeout }, async (t) => {
  const core = startCore(t);
  const hello = await core.hello();
  assert.equal(hello.protocol, 1);
  assert.equal(hello.version, "0.1.0");
  assert.equal(hello.platform, "linux");
  assert.match(hello.arch, /^(x86_64|aarch64)$/);
});

test("core.echo gives the caller's values back exactly", { timeout }, async (t) => {
  const core = startCore(t);
  const cases: { sent: JsonValue | undefined; back: string }[] = [
    { sent: undefined, back: "null" },
    { sent: null, back: "null" },
    { sent: { b: 1, a: 2 }, back: '{"a":2,"b":1}' },
    { sent: [1, { b: 2, a: 1 }], back: '[1,{"a":1,"b":2}]' },
    { sent: 18446744073709551615n, back: "18446744073709551615" },
    { sent: -9223372036854775808n, back: "-9223372036854775808" },
    { sent: { ms: 9007199254740993n }, back: '{"ms":9007199254740993}' },
    { sent: 9007199254740991, back: "9007199254740991" },
    // An integer-valued double beyond 2^53 is sent as its digits and read back as a bigint.
    { sent: 2 ** 60, back: "1152921504606846976" },
    { sent: -(2 ** 63), back: "-9223372036854775808" },
    // Beyond the 64-bit integers tamrix-core reads a double, and so does the reader.
    { sent: 2 ** 64, back: "18446744073709552000" },
    { sent: 1.5, back: "1.5" },
    { sent: 1e300, back: "1e+300" },
    { sent: -0.25, back: "-0.25" },
    { sent: "é\u2028\u0000\"\\/😀", back: JSON.stringify("é\u2028\u0000\"\\/😀") },
    { sent: JSON.parse('{"__proto__":1}') as JsonValue, back: '{"__proto__":1}' },
    { sent: { "": [], x: {} }, back: '{"":[],"x":{}}' },
    // The request is the first level: params may nest 126 more.
    { sent: nested(126), back: written(nested(126)) },
  ];
  for (const { sent, back } of cases) {
    const result = await core.echo(sent);
    assert.equal(written(result), back, `echo of ${sent === undefined ? "nothing" : back}`);
  }
  const big = await core.echo([18446744073709551615n, 9007199254740992n, 9007199254740991]);
  assert.deepEqual(big, [18446744073709551615n, 9007199254740992n, 9007199254740991]);
});

test("values tamrix-core would refuse or change are not sent", { timeout }, async (t) => {
  const core = startCore(t);
  const refused: { what: string; value: unknown; error: typeof TypeError | typeof RangeError }[] = [
    { what: "NaN", value: NaN, error: TypeError },
    { what: "Infinity", value: [Infinity], error: TypeError },
    { what: "a lone high surrogate", value: "a\ud800", error: TypeError },
    { what: "a lone low surrogate in a name", value: { "\udc00": 1 }, error: TypeError },
    { what: "undefined in an object", value: { a: undefined }, error: TypeError },
    { what: "undefined in an array", value: [undefined], error: TypeError },
    { what: "a function", value: () => 1, error: TypeError },
    { what: "a symbol", value: Symbol("s"), error: TypeError },
    { what: "a Date", value: new Date(0), error: TypeError },
    { what: "a Map", value: new Map(), error: TypeError },
    { what: "2^64", value: 2n ** 64n, error: RangeError },
    { what: "-2^63 - 1", value: -(2n ** 63n) - 1n, error: RangeError },
    { what: "128 levels", value: nested(127), error: RangeError },
  ];
  for (const { what, value, error } of refused) {
    await assert.rejects(core.echo(value as JsonValue), error, what);
  }
  await assert.rejects(core.sleep(2n ** 64n), RangeError);
  await assert.rejects(core.sleep(NaN), TypeError);
  // Nothing was sent: the service is there, and no reply went unmatched (checked at the end).
  assert.equal((await core.hello()).protocol, 1);
});

test("core.sleep waits without holding up other calls", { timeout }, async (t) => {
  const core = startCore(t);
  const cases: { ms: Parameters<Core["sleep"]>[0]; slept: number }[] = [
    { ms: undefined, slept: 0 },
    { ms: 0, slept: 0 },
    { ms: 30, slept: 30 },
    { ms: 30n, slept: 30 },
    { ms: -5, slept: 0 },
    { ms: 1.5, slept: 0 },
  ];
  for (const { ms, slept } of cases) {
    assert.deepEqual(await core.sleep(ms), { slept }, `sleep ${String(ms)}`);
  }
  const order: string[] = [];
  const long = core.sleep(400).then(() => order.push("sleep"));
  const hello = core.hello().then(() => order.push("hello"));
  await Promise.all([long, hello]);
  assert.deepEqual(order, ["hello", "sleep"]);
});

test("account errors reject with the service's code and message", { timeout }, async (t) => {
  const dir = tempDir(t);
  const env = coreEnv(dir);
  const cases: {
    what: string;
    env: NodeJS.ProcessEnv;
    call: (core: Core) => Promise<unknown>;
    message: string;
  }[] = [
    {
      what: "http to another host",
      env: { ...env, TAMRIX_ACCOUNT_URL: "http://account.example.com" },
      call: (core) => core.status(),
      message: "Account server requires HTTPS",
    },
    {
      what: "an empty account URL",
      env: { ...env, TAMRIX_ACCOUNT_URL: "" },
      call: (core) => core.loginCancel(),
      message: "Invalid account URL",
    },
    {
      what: "no vault program",
      env: { ...env, TAMRIX_VAULT: "" },
      call: (core) => core.token(),
      message: "Secure credential storage unavailable",
    },
    {
      what: "a vault that fails",
      env: { ...env, TAMRIX_VAULT: "/bin/false" },
      call: (core) => core.logout(),
      message: "Secure credential storage unavailable. Unlock Keychain or enable Secret Service.",
    },
    {
      what: "a wait without a start",
      env,
      call: (core) => core.loginWait(),
      message: "No sign in in progress",
    },
    {
      what: "an unreachable server",
      env,
      call: (core) => core.loginStart(),
      message: "Could not reach Tamrix. Check your connection and try again.",
    },
  ];
  for (const { what, env: caseEnv, call, message } of cases) {
    const core = startCore(t, caseEnv);
    await assert.rejects(call(core), (error: unknown) => {
      assert.ok(error instanceof RpcError, what);
      assert.equal(error.code, -32000, what);
      assert.equal(error.message, message, what);
      return true;
    });
    // The core methods work whatever the account set-up.
    assert.equal((await core.hello()).protocol, 1, what);
  }
});

test("the account methods' results with nothing stored", { timeout }, async (t) => {
  const core = startCore(t, coreEnv(tempDir(t)));
  assert.deepEqual(await core.token(), { token: null });
  assert.deepEqual(await core.status(), { signedIn: false });
  assert.deepEqual(await core.logout(), { signedIn: false });
  assert.deepEqual(await core.loginCancel(), { cancelled: true });
});

test("the end of tamrix-core rejects every call in flight", { timeout }, async (t) => {
  const { origin } = await pendingServer(t);
  const core = new Core(coreProgram, { env: coreEnv(tempDir(t), origin) });
  await core.loginStart();
  const calls = [core.sleep(5000), core.loginWait(), core.sleep(10000)];
  // The calls have been read once a later one is answered.
  await core.hello();
  const exit = await core.kill("SIGKILL");
  assert.deepEqual(exit, { code: null, signal: "SIGKILL" });
  for (const call of calls) {
    await assert.rejects(call, (error: unknown) => {
      assert.ok(error instanceof CoreExitedError);
      assert.equal(error.signal, "SIGKILL");
      return true;
    });
  }
  await assert.rejects(core.hello(), CoreExitedError);
  assert.equal(core.unmatchedReplies, 0);
});

test("closing input still answers the calls in flight", { timeout }, async (t) => {
  const core = startCore(t);
  const slept = core.sleep(200);
  const exit = core.close();
  assert.deepEqual(await slept, { slept: 200 });
  assert.deepEqual(await exit, { code: 0, signal: null });
});

test("a program that ends or cannot start rejects its calls", { timeout }, async () => {
  const ended = new Core("/bin/true");
  await assert.rejects(ended.hello(), (error: unknown) => {
    assert.ok(error instanceof CoreExitedError);
    assert.equal(error.exitCode, 0);
    return true;
  });
  const missing = new Core("/nonexistent/tamrix-core");
  await assert.rejects(missing.hello(), /could not be started/);
});

test("aborting loginWait sends loginCancel", { timeout }, async (t) => {
  const server = await pendingServer(t);
  const core = startCore(t, coreEnv(tempDir(t), server.origin));
  await core.loginStart();

  // Aborted before the call: nothing is sent, so the pending sign-in stays for the next wait.
  const early = new AbortController();
  early.abort(new Error("not now"));
  await assert.rejects(core.loginWait({ signal: early.signal }), /not now/);

  const controller = new AbortController();
  const started = Date.now();
  const wait = core.loginWait({ signal: controller.signal });
  setTimeout(() => controller.abort(), 300);
  await assert.rejects(wait, (error: unknown) => {
    assert.ok(error instanceof RpcError);
    assert.equal(error.message, "Sign in cancelled");
    return true;
  });
  // Cancelled, not run out: the code lives 900 s.
  assert.ok(Date.now() - started < 5000);
  await assert.rejects(core.loginWait(), /No sign in in progress/);
});
