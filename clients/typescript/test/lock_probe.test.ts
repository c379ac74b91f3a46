// The lock probe wrapper against tamrix-core lock-probe PATH.
import assert from "node:assert/strict";
import { join } from "node:path";
import { test } from "node:test";

import { LockProbeError, lockProbe } from "../src/index.js";
import { coreProgram, tempDir } from "./support.js";

// A call that never settles fails its test instead of holding up the run.
const timeout = 20_000;

test("a second probe is busy until the lock is released", { timeout }, async (t) => {
  const path = join(tempDir(t), "instance.lock");
  const first = await lockProbe(coreProgram, path);
  assert.equal(first.state, "locked");
  assert.deepEqual(await lockProbe(coreProgram, path), { state: "busy" });
  if (first.state === "locked") await first.release();
  const again = await lockProbe(coreProgram, path);
  assert.equal(again.state, "locked");
  if (again.state === "locked") await again.release();
});

test("a path that cannot be opened is an error", { timeout }, async (t) => {
  const dir = tempDir(t);
  for (const path of [join(dir, "no-such-dir", "instance.lock"), dir]) {
    await assert.rejects(lockProbe(coreProgram, path), (error: unknown) => {
      assert.ok(error instanceof LockProbeError);
      assert.match(error.message, /status 101.*open lock file/s);
      return true;
    });
  }
});
