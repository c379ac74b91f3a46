// A real account server for the end-to-end tests and the demo: better-auth with its device
// authorization and bearer plugins over its in-memory adapter, on 127.0.0.1 only. Every start
// is a clean server; nothing is written to disk.
//
//   node server.mjs [--port N] [--interval 1s] [--expires-in 30m]
//                   [--user EMAIL PASSWORD NAME]...
//
// --port 0 (the default) takes a free port. --interval and --expires-in are the device code's
// poll interval and lifetime, as better-auth time strings ("1s", "1.5s", "2m"). Each --user
// creates a user whose email address counts as verified, before the server says it is ready.
//
// Standard output: first the line "listening http://127.0.0.1:PORT" once requests are answered,
// then one line for each command read from standard input, which is the control channel:
//
//   user EMAIL PASSWORD NAME...   create a verified user   -> "ok user ID"
//   unverified-user EMAIL PASSWORD NAME...   the same, email not verified
//   approve USER_CODE EMAIL PASSWORD                       -> "ok approved"
//   deny USER_CODE EMAIL PASSWORD                          -> "ok denied"
//   session TOKEN      GET /api/auth/get-session with the bearer token -> "ok BODY"
//   sign-out TOKEN     POST /api/auth/sign-out with the bearer token   -> "ok BODY"
//
// approve and deny go the way a browser on the /device page goes, over HTTP against this server:
// sign in with email and password, claim the code with GET /api/auth/device?user_code=, POST
// /api/auth/device/approve (or deny) with the session cookie and the origin, sign out. A failed
// step answers "error STEP STATUS BODY". The server ends when standard input ends, so a test
// that dies never leaves it behind; SIGTERM and SIGINT end it too.
import { randomBytes, webcrypto } from "node:crypto";
import { createServer } from "node:http";
import { createInterface } from "node:readline";

// Node 18 has no global Web Crypto object, which better-auth expects. It must be in place
// before better-auth is loaded, hence the dynamic imports below.
if (!globalThis.crypto) globalThis.crypto = webcrypto;
// The server never reports usage anywhere, whatever the environment says.
process.env.BETTER_AUTH_TELEMETRY = "0";

const { betterAuth } = await import("better-auth");
const { memoryAdapter } = await import("better-auth/adapters/memory");
const { bearer, deviceAuthorization } = await import("better-auth/plugins");
const { toNodeHandler } = await import("better-auth/node");

const kClientId = "tamrix-desktop";
const kHost = "127.0.0.1";

function usage(message) {
  process.stderr.write(`account server: ${message}\n`);
  process.stderr.write(
    "usage: node server.mjs [--port N] [--interval T] [--expires-in T] " +
      "[--user EMAIL PASSWORD NAME]...\n",
  );
  process.exit(2);
}

function parseArguments(argv) {
  const options = { port: 0, interval: "1s", expiresIn: "30m", users: [] };
  for (let i = 0; i < argv.length; i++) {
    const name = argv[i];
    const value = (offset = 1) => {
      if (i + offset >= argv.length) usage(`${name} needs a value`);
      return argv[i + offset];
    };
    if (name === "--port") {
      options.port = Number(value());
      if (!Number.isInteger(options.port) || options.port < 0 || options.port > 65535) {
        usage(`bad port ${argv[i + 1]}`);
      }
      i += 1;
    } else if (name === "--interval") {
      options.interval = value();
      i += 1;
    } else if (name === "--expires-in") {
      options.expiresIn = value();
      i += 1;
    } else if (name === "--user") {
      options.users.push({ email: value(1), password: value(2), name: value(3) });
      i += 3;
    } else {
      usage(`unknown argument ${name}`);
    }
  }
  return options;
}

// The page that a verification URL opens: the code, and a form that signs in and approves or
// denies through the same endpoints as the control channel's approve and deny.
function devicePage() {
  return `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Sign in a device</title></head>
<body>
<h1>Sign in a device</h1>
<p>Code: <strong id="code"></strong></p>
<form id="form">
  <label>Email <input id="email" type="email" required></label>
  <label>Password <input id="password" type="password" required></label>
  <button name="action" value="approve">Approve</button>
  <button name="action" value="deny">Deny</button>
</form>
<p id="result"></p>
<script>
const code = new URLSearchParams(location.search).get("user_code") || "";
document.getElementById("code").textContent = code;
const json = { "content-type": "application/json" };
document.getElementById("form").addEventListener("submit", async (event) => {
  event.preventDefault();
  const action = event.submitter.value;
  const say = (text) => { document.getElementById("result").textContent = text; };
  const signIn = await fetch("/api/auth/sign-in/email", { method: "POST", headers: json,
    body: JSON.stringify({ email: email.value, password: password.value }) });
  if (!signIn.ok) return say("Sign-in failed");
  const claim = await fetch("/api/auth/device?user_code=" + encodeURIComponent(code));
  if (!claim.ok) return say("Unknown or expired code");
  const answer = await fetch("/api/auth/device/" + action, { method: "POST", headers: json,
    body: JSON.stringify({ userCode: code }) });
  say(answer.ok ? (action === "approve" ? "Device approved" : "Device denied") : "Failed");
  await fetch("/api/auth/sign-out", { method: "POST", headers: json, body: "{}" });
});
</script>
</body></html>
`;
}

// Set-Cookie lines of a fetch response. Node 18's Headers has no getSetCookie() and joins them
// with ", "; a comma that starts a new cookie is followed by its name and "=", one inside an
// Expires date is not.
function setCookieLines(headers) {
  if (typeof headers.getSetCookie === "function") return headers.getSetCookie();
  const joined = headers.get("set-cookie");
  return joined ? joined.split(/,\s*(?=[^;,\s=]+=)/) : [];
}

// The Cookie header a browser would send back: each cookie's name=value, the last one set
// for a name winning.
function cookieHeader(jar, response) {
  for (const line of setCookieLines(response.headers)) {
    const pair = line.split(";")[0];
    const equals = pair.indexOf("=");
    if (equals > 0) jar.set(pair.slice(0, equals).trim(), pair.slice(equals + 1));
  }
  return [...jar].map(([name, value]) => `${name}=${value}`).join("; ");
}

// Approves or denies `userCode` as the user with `email` and `password`, through the HTTP API.
async function decide(origin, action, userCode, email, password) {
  const jar = new Map();
  const json = { "content-type": "application/json", origin };
  const step = async (name, path, init, expectOk = true) => {
    const response = await fetch(origin + path, init);
    const body = await response.text();
    if (expectOk && !response.ok) {
      throw new Error(`${name} ${response.status} ${body.replace(/\s+/g, " ")}`);
    }
    return response;
  };
  const signIn = await step("sign-in", "/api/auth/sign-in/email", {
    method: "POST",
    headers: json,
    body: JSON.stringify({ email, password }),
  });
  let cookie = cookieHeader(jar, signIn);
  try {
    const claim = await step(
      "claim",
      `/api/auth/device?user_code=${encodeURIComponent(userCode)}`,
      { headers: { cookie, origin } },
    );
    cookie = cookieHeader(jar, claim);
    const answer = await step(`${action}`, `/api/auth/device/${action}`, {
      method: "POST",
      headers: { ...json, cookie },
      body: JSON.stringify({ userCode }),
    });
    cookie = cookieHeader(jar, answer);
  } finally {
    await step(
      "sign-out",
      "/api/auth/sign-out",
      { method: "POST", headers: { ...json, cookie }, body: "{}" },
      false,
    );
  }
}

const options = parseArguments(process.argv.slice(2));

const server = createServer();
await new Promise((resolve, reject) => {
  server.once("error", reject);
  server.listen(options.port, kHost, resolve);
});
// Origins are compared byte for byte, so the one host name is used everywhere.
const origin = `http://${kHost}:${server.address().port}`;

const auth = betterAuth({
  baseURL: origin,
  basePath: "/api/auth",
  secret: randomBytes(32).toString("hex"),
  trustedOrigins: [origin],
  database: memoryAdapter({ user: [], session: [], account: [], verification: [], deviceCode: [] }),
  emailAndPassword: { enabled: true },
  rateLimit: { enabled: false },
  telemetry: { enabled: false },
  // Standard output is the control channel; better-auth's own messages go to standard error.
  logger: {
    level: "warn",
    log: (level, message, ...args) => console.error(`account server ${level}: ${message}`, ...args),
  },
  plugins: [
    deviceAuthorization({
      interval: options.interval,
      expiresIn: options.expiresIn,
      verificationUri: "/device",
      validateClient: (clientId) => clientId === kClientId,
    }),
    // The device flow's access token is a bare session token, so no signature is required.
    bearer({ requireSignature: false }),
  ],
});
const context = await auth.$context;
const handler = toNodeHandler(auth);

server.on("request", (request, response) => {
  const path = new URL(request.url, origin).pathname;
  if (request.method === "GET" && path === "/device") {
    response.writeHead(200, { "content-type": "text/html; charset=utf-8" });
    response.end(devicePage());
    return;
  }
  handler(request, response);
});

// A verified address would take a mail round trip; the server-side adapter marks it directly.
async function createUser(email, password, name, verified) {
  const { user } = await auth.api.signUpEmail({ body: { email, password, name } });
  if (verified) await context.internalAdapter.updateUser(user.id, { emailVerified: true });
  return user.id;
}

for (const user of options.users) await createUser(user.email, user.password, user.name, true);

async function command(line) {
  const words = line.trim().split(/\s+/);
  const [verb, ...rest] = words;
  if ((verb === "user" || verb === "unverified-user") && rest.length >= 3) {
    const id = await createUser(rest[0], rest[1], rest.slice(2).join(" "), verb === "user");
    return `ok user ${id}`;
  }
  if ((verb === "approve" || verb === "deny") && rest.length === 3) {
    await decide(origin, verb, rest[0], rest[1], rest[2]);
    return verb === "approve" ? "ok approved" : "ok denied";
  }
  if (verb === "session" && rest.length === 1) {
    const response = await fetch(`${origin}/api/auth/get-session`, {
      headers: { authorization: `Bearer ${rest[0]}` },
    });
    return `ok ${(await response.text()).replace(/\s+/g, " ")}`;
  }
  if (verb === "sign-out" && rest.length === 1) {
    const response = await fetch(`${origin}/api/auth/sign-out`, {
      method: "POST",
      headers: { authorization: `Bearer ${rest[0]}`, origin, "content-type": "application/json" },
      body: "{}",
    });
    return `ok ${(await response.text()).replace(/\s+/g, " ")}`;
  }
  throw new Error(`unknown command ${verb ?? ""}`);
}

function stop() {
  server.closeAllConnections?.();
  server.close();
  process.exit(0);
}
process.on("SIGTERM", stop);
process.on("SIGINT", stop);

process.stdout.write(`listening ${origin}\n`);

// Commands run one after another, in the order they came.
let queue = Promise.resolve();
const input = createInterface({ input: process.stdin });
input.on("line", (line) => {
  if (line.trim() === "") return;
  queue = queue.then(async () => {
    let reply;
    try {
      reply = await command(line);
    } catch (error) {
      reply = `error ${error.message ?? error}`.replace(/\s+/g, " ");
    }
    process.stdout.write(`${reply}\n`);
  });
});
input.on("close", () => queue.then(stop));
