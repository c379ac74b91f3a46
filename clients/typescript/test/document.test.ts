// The client covers the OpenRPC document: one function for each method it describes.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

import { Core } from "../src/index.js";

const documentPath = resolve(
  dirname(fileURLToPath(import.meta.url)),
  "../../../../docs/tamrix-core.openrpc.json",
);

test("every documented method has its function", () => {
  const document = JSON.parse(readFileSync(documentPath, "utf8")) as {
    methods: { name: string }[];
  };
  const functions = document.methods.map(({ name }) => name.slice(name.indexOf(".") + 1));
  assert.ok(functions.length >= 9);
  for (const name of functions) {
    const member = (Core.prototype as unknown as Record<string, unknown>)[name];
    assert.equal(typeof member, "function", name);
  }
});
