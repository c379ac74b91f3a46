// Sign-in against the test account server (core/tests/account_server, better-auth on this
// node), with the fake vault as the credential store. Skips, saying why, where the server's
// npm packages are missing; under CI=true that fails instead.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { Core, RpcError, type Status } from "../src/index.js";
import {
  AccountServer,
  accountServerMissing,
  coreEnv,
  coreProgram,
  stopAccountServers,
  tempDir,
} from "./support.js";

const missing = accountServerMissing();
if (missing !== undefined && process.env.CI === "true") {
  throw new Error(`CI must run the sign-in tests, but ${missing}`);
}
const skip = missing === undefined ? false : `no test account server: ${missing}`;
// Loading better-auth alone takes seconds; a call that never settles fails its test.
const options = { skip, timeout: 120_000 };

let server: AccountServer;
before(async () => {
  if (skip === false) server = await AccountServer.start();
});
after(stopAccountServers);

// Starts the sign-in and lets the user decide on the code, as the verification page does.
async function signIn(core: Core, email: string, password: string, decision: string) {
  const started = await core.loginStart();
  assert.equal(started.url, `${server.origin}/device?user_code=${started.userCode}&client=desktop`);
  assert.equal(started.expiresIn, 1800);
  const wait = core.loginWait();
  const answer = await server.command(`${decision} ${started.userCode} ${email} ${password}`);
  assert.equal(answer, decision === "approve" ? "ok approved" : "ok denied");
  return wait;
}

test("an approved sign-in names the user, and logout revokes the token", options, async (t) => {
  const id = (await server.command("user ada@example.com secret-ada Ada Lovelace")).replace(
    /^ok user /,
    "",
  );
  const core = new Core(coreProgram, { env: coreEnv(tempDir(t), server.origin) });
  t.after(() => core.close());
  assert.deepEqual(await core.status(), { signedIn: false });

  const status: Status = await signIn(core, "ada@example.com", "secret-ada", "approve");
  assert.deepEqual(status, {
    signedIn: true,
    user: { email: "ada@example.com", id, image: null, name: "Ada Lovelace" },
  });
  if (status.signedIn && !("offline" in status)) {
    assert.equal(status.user.name, "Ada Lovelace");
  }
  assert.deepEqual(await core.status(), status);

  const { token } = await core.token();
  assert.equal(typeof token, "string");
  const session = await server.command(`session ${String(token)}`);
  assert.match(session, /"email":"ada@example.com"/);

  assert.deepEqual(await core.logout(), { signedIn: false });
  assert.equal(await server.command(`session ${String(token)}`), "ok null");
  assert.deepEqual(await core.token(), { token: null });
  assert.deepEqual(await core.status(), { signedIn: false });
});

test("a denied sign-in stores nothing", options, async (t) => {
  await server.command("user grace@example.com secret-grace Grace Hopper");
  const core = new Core(coreProgram, { env: coreEnv(tempDir(t), server.origin) });
  t.after(() => core.close());
  const denied = signIn(core, "grace@example.com", "secret-grace", "deny");
  await assert.rejects(denied, (error: unknown) => {
    assert.ok(error instanceof RpcError);
    assert.equal(error.message, "Sign in denied or expired");
    return true;
  });
  assert.deepEqual(await core.token(), { token: null });
});

test("an unverified email signs in as expired, with the token stored", options, async (t) => {
  await server.command("unverified-user alan@example.com secret-alan Alan Turing");
  const core = new Core(coreProgram, { env: coreEnv(tempDir(t), server.origin) });
  t.after(() => core.close());
  const status = await signIn(core, "alan@example.com", "secret-alan", "approve");
  assert.deepEqual(status, { expired: true, signedIn: false });
  assert.equal(typeof (await core.token()).token, "string");
});
