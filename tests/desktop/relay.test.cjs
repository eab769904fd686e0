"use strict";
// Browser host mode: a browser starts the program with an extension origin as
// the first argument; only the three built-in origins reach the browser host
// script, which then talks to the browser over our stdin and stdout.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { spawn } = require("node:child_process");

const BUILD = process.env.DUVOVU_BUILD_DIR;
const HOST = path.join(BUILD, "bin", "corvanta-duvovu");
const ORIGINS = process.env.DUVOVU_ORIGINS.split(",");

function frame(message) {
  const body = Buffer.from(JSON.stringify(message));
  const header = Buffer.alloc(4);
  header.writeUInt32LE(body.length);
  return Buffer.concat([header, body]);
}

// Runs the program with `args`, feeding `input`; resolves with its exit code
// and everything it wrote, or fails when it has not ended within a minute.
function relay(executable, args, input, env = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(executable, args, { env: { PATH: process.env.PATH, ...env }, stdio: ["pipe", "pipe", "pipe"] });
    const stdout = [];
    const stderr = [];
    const limit = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error(`${path.basename(executable)} ${args.join(" ")} did not end within 60 s: ${Buffer.concat(stderr)}`));
    }, 60000);
    child.stdout.on("data", (chunk) => stdout.push(chunk));
    child.stderr.on("data", (chunk) => stderr.push(chunk));
    child.on("error", reject);
    child.on("exit", (code) => {
      clearTimeout(limit);
      resolve({ code, stdout: Buffer.concat(stdout), stderr: Buffer.concat(stderr).toString() });
    });
    child.stdin.end(input);
  });
}

// An installation whose browser host script records how it was started,
// echoes its input, writes to stderr and exits with 7.
function recordingLayout(t) {
  const root = fs.mkdtempSync(path.join(BUILD, "desktop-tests", "relay-"));
  t.after(() => fs.rmSync(root, { recursive: true, force: true }));
  try {
    fs.linkSync(HOST, path.join(root, "corvanta-duvovu"));
  } catch {
    fs.copyFileSync(HOST, path.join(root, "corvanta-duvovu"));
    fs.chmodSync(path.join(root, "corvanta-duvovu"), 0o755);
  }
  fs.symlinkSync(path.join(BUILD, "bin", "bridge-node"), path.join(root, "bridge-node"));
  fs.mkdirSync(path.join(root, "sidecar"));
  const started = path.join(root, "started.json");
  fs.writeFileSync(
    path.join(root, "sidecar", "browser-host.cjs"),
    `const fs = require("node:fs");
     fs.writeFileSync(${JSON.stringify(started)}, JSON.stringify({ argv: process.argv.slice(1), env: process.env }));
     process.stderr.write("diagnostics that must not reach the browser\\n");
     process.stdin.pipe(process.stdout);
     process.stdin.on("end", () => process.stdout.write("", () => process.exit(7)));\n`,
  );
  // A home of its own: a desktop host started here must not find the
  // instance lock (in the config folder) of a host the user runs meanwhile.
  const env = {
    HOME: path.join(root, "home"),
    XDG_CONFIG_HOME: path.join(root, "home", ".config"),
    XDG_RUNTIME_DIR: path.join(root, "runtime"),
  };
  for (const folder of Object.values(env)) fs.mkdirSync(folder, { recursive: true, mode: 0o700 });
  return { root, executable: path.join(root, "corvanta-duvovu"), started, env };
}

test("each allowed origin reaches the development browser host, which echoes one message", async () => {
  assert.equal(ORIGINS.length, 3);
  for (const origin of ORIGINS) {
    const message = { hello: "pilot", origin };
    const result = await relay(HOST, [origin], frame(message), { HOME: process.env.HOME ?? "/tmp" });
    assert.equal(result.code, 0, origin);
    assert.deepEqual(result.stdout, frame(message), origin);
    assert.equal(result.stderr, "", "the script's stderr is discarded");
  }
});

test("the script gets its path, the origin and only the allowed environment; its exit code is ours", async (t) => {
  const layout = recordingLayout(t);
  const env = { HOME: "/home/someone", APPDATA: "C:\\Users\\someone\\AppData\\Roaming", SECRET_TOKEN: "x", LANG: "C.UTF-8" };
  const bytes = Buffer.from([0, 1, 2, 0xff, 0x0a, 0x0d, 0x0a, 0x1a, 0x80, 0x41]);
  // Arguments after the origin (Chrome on Windows adds --parent-window) are not passed on, nor
  // taken as the desktop host's options.
  const args = [ORIGINS[1], "--parent-window=1234", "--background", "--help", "--version"];
  const result = await relay(layout.executable, args, bytes, env);
  assert.equal(result.code, 7);
  assert.deepEqual(result.stdout, bytes);
  assert.equal(result.stderr, "");
  const started = JSON.parse(fs.readFileSync(layout.started, "utf8"));
  assert.deepEqual(started.argv, [path.join(layout.root, "sidecar", "browser-host.cjs"), ORIGINS[1]]);
  assert.deepEqual(Object.keys(started.env).sort(), ["APPDATA", "HOME"]);
  assert.equal(started.env.HOME, "/home/someone");
});

test("near misses exit 1 and start nothing", async (t) => {
  const layout = recordingLayout(t);
  const good = ORIGINS[0];
  const id = good.slice("chrome-extension://".length, -1);
  const cases = {
    "31 letters": `chrome-extension://${id.slice(1)}/`,
    "33 letters": `chrome-extension://${id}a/`,
    "upper case": `chrome-extension://${id.toUpperCase()}/`,
    "letters q to z": `chrome-extension://${"q".repeat(16)}${"z".repeat(16)}/`,
    "a trailing space": `${good} `,
    "no trailing slash": good.slice(0, -1),
    "another path": `${good}x`,
    "the prefix alone": "chrome-extension://",
  };
  for (const [name, origin] of Object.entries(cases)) {
    const result = await relay(layout.executable, [origin], frame({ hello: 1 }), layout.env);
    assert.equal(result.code, 1, name);
    assert.equal(result.stdout.length, 0, name);
    assert.equal(result.stderr, "", name);
    assert.ok(!fs.existsSync(layout.started), `${name}: the script was started`);
  }
});

test("an origin that is not the first argument selects the desktop host, never the relay", async (t) => {
  const layout = recordingLayout(t);
  // Without a display the desktop host cannot start, which shows which mode ran.
  for (const args of [["--background", ORIGINS[0]], [ORIGINS[0].replace("chrome-extension", "Chrome-Extension")]]) {
    const result = await relay(layout.executable, args, "", layout.env);
    assert.equal(result.code, 1, args.join(" "));
    assert.match(result.stderr, /^Cannot start Corvanta Duvovu: /, args.join(" "));
    assert.ok(!fs.existsSync(layout.started), `${args.join(" ")}: the script was started`);
  }
});
