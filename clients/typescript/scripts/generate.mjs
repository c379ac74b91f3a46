// Generates the typings of tamrix-core's methods from docs/tamrix-core.openrpc.json with the
// standard generator, @open-rpc/typings (its command-line program, run in this process):
//
//   node scripts/generate.mjs OUTPUT-DIRECTORY     (npm run generate writes src/generated)
//
// One correction is made to the TypeScript code generator first: it drops a `const` that is
// falsy (it tests `if (s.const)`), so `{"type":"boolean","const":false}` came out as `boolean`
// and a status could not be narrowed on `signedIn`. The handlers below give such a const its
// literal type and leave every other schema's output exactly as the generator writes it.
import { createRequire } from "node:module";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const documentPath = resolve(here, "../../../docs/tamrix-core.openrpc.json");
const output = process.argv[2];
if (!output) {
  process.stderr.write("usage: node scripts/generate.mjs OUTPUT-DIRECTORY\n");
  process.exit(2);
}

const require = createRequire(import.meta.url);
const cli = require.resolve("@open-rpc/typings/build/cli.js");
const fromTypings = createRequire(cli);
const codegen = fromTypings("@json-schema-tools/transpiler/build/codegens/typescript.js").default;

function keepFalsyConst(name, literal) {
  const original = codegen.prototype[name];
  codegen.prototype[name] = function (schema) {
    const ir = original.call(this, schema);
    if (schema.const !== undefined && !schema.const) {
      ir.typing = literal(schema.const);
    }
    return ir;
  };
}
keepFalsyConst("handleBoolean", (value) => String(value));
keepFalsyConst("handleNumber", (value) => String(value));
keepFalsyConst("handleString", (value) => JSON.stringify(value));

process.argv = [process.argv[0], cli, "--document", documentPath, "--output-ts", resolve(output)];
// The generator reports on standard output; only its failures matter here.
const log = console.log;
console.log = () => {};
process.on("exit", () => {
  console.log = log;
});
require(cli);
