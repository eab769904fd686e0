"use strict";
// One host per user, with the real program under Xvfb: "--quit" from another
// session and what it answers, idle connections to the running host, a
// squatted instance folder, and the web view module of the running build.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const net = require("node:net");
const path = require("node:path");
const s = require("./support.cjs");

const MODULE = "libduvovu-page-view.so";

function instanceFolder(layout) {
  return path.join(layout.env.XDG_CONFIG_HOME, "com.quenrich.corvanta.bridge.instance");
}

// Runs the program with `args` and `env`; resolves with { code, stderr }.
function runProgram(layout, args, env = layout.env) {
  return s.startHost({ ...layout, env }, args).exit;
}

const agentStarts = (layout) => layout.events().filter((e) => e.event === "start").length;
const agentRunning = (layout) => s.waitFor("the agent to be initialized", () => layout.requests("initialize").length === 1);

test("--quit from a session without a runtime folder ends the host: 3 when its window was shown, 0 when hidden", async (t) => {
  for (const [args, status] of [[[], 3], [["--background"], 0]]) {
    const { layout, host } = s.launch(t, "quit", { args });
    await agentRunning(layout);
    if (status === 3) await s.shownWindow(host.pid);
    const otherSession = { ...layout.env };
    delete otherSession.XDG_RUNTIME_DIR;
    const quit = await runProgram(layout, ["--quit"], otherSession);
    assert.equal(quit.code, status, `${args}: ${quit.stderr}`);
    assert.equal((await host.exit).code, 0);
    assert.equal(layout.requests("shutdown").length, 1);
    assert.equal((await runProgram(layout, ["--quit"])).code, 2, "nothing runs any more");
  }
});

test("eight idle connections to the running host: a second launch still hands over, and one agent runs", async (t) => {
  const { layout, host } = s.launch(t, "idle", { args: ["--background"] });
  await agentRunning(layout);
  // Through the folder's descriptor: the socket's own path is longer than an address holds.
  const folder = fs.openSync(instanceFolder(layout), "r");
  t.after(() => fs.closeSync(folder));
  const idle = [];
  for (let i = 0; i < 8; ++i) {
    idle.push(await new Promise((resolve, reject) => {
      const socket = net.connect(`/proc/self/fd/${folder}/instance.sock`, () => resolve(socket));
      socket.on("error", reject);
    }));
  }
  t.after(() => idle.forEach((socket) => socket.destroy()));

  const second = await runProgram(layout, []);
  assert.equal(second.code, 0, second.stderr);
  await s.shownWindow(host.pid);
  assert.equal(agentStarts(layout), 1, "a second agent was started");
});

test("an instance folder that is not privately ours, or in a config folder others may write to, is refused: no host, no agent, no window", async (t) => {
  const cases = [
    ["squatted", (layout) => fs.chmodSync(instanceFolder(layout), 0o755),
      (layout) => `the folder ${instanceFolder(layout)} must be a private folder of yours (mode 0700)`],
    // Whoever may write there can rename a private instance folder away.
    ["open-config", (layout) => fs.chmodSync(layout.env.XDG_CONFIG_HOME, 0o777),
      (layout) => `the folder ${layout.env.XDG_CONFIG_HOME} must be yours and writable only by you`],
  ];
  for (const [name, squat, reason] of cases) {
    const layout = s.makeLayout(name);
    t.after(() => layout.remove());
    fs.mkdirSync(instanceFolder(layout), { mode: 0o700, recursive: true });
    squat(layout);
    const host = s.startHost(layout, []);
    t.after(() => s.stopHost(host));
    const ended = await host.exit;
    assert.equal(ended.code, 1, name);
    assert.equal(ended.stderr, `Cannot start Corvanta Duvovu: ${reason(layout)}\n`);
    assert.deepEqual(layout.events(), [], `${name}: the agent was started`);
  }
});

// The module of another build: the same file with another build stamp.
function foreignModule(from, to) {
  const bytes = fs.readFileSync(from);
  const marker = Buffer.from("duvovu-page-view-build:");
  const at = bytes.indexOf(marker);
  assert.ok(at >= 0, "the module carries no build stamp");
  bytes.write("0123456789abcdef01234567".slice(0, 24), at + marker.length, "latin1");
  fs.writeFileSync(to, bytes);
}

// The bytes of the module the host has mapped, read through the descriptor it holds.
function loadedModule(pid) {
  const mapped = fs.readFileSync(`/proc/${pid}/maps`, "utf8").split("\n").filter((line) => line.includes(MODULE));
  const inodes = new Set(mapped.map((line) => line.trim().split(/\s+/)[4]));
  assert.equal(inodes.size, 1, mapped.join("\n"));
  const [inode] = inodes;
  for (const fd of fs.readdirSync(`/proc/${pid}/fd`)) {
    const file = `/proc/${pid}/fd/${fd}`;
    let info;
    try {
      info = fs.statSync(file, { bigint: true });
    } catch {
      continue;  // closed meanwhile
    }
    if (info.ino.toString() === inode) return fs.readFileSync(file);
  }
  assert.fail(`the host holds no descriptor of the module it mapped: ${mapped.join("\n")}`);
}

test("the installation replaced under a background host, renamed over or written over in place: its first show loads the module it started with", async (t) => {
  const replacements = [
    // An update renames the new build's files into place.
    ["renamed", (installed) => {
      foreignModule(installed, `${installed}.new`);
      fs.renameSync(`${installed}.new`, installed);
    }],
    // A copy over the old file keeps its inode.
    ["written-over", (installed) => {
      const inode = fs.statSync(installed).ino;
      foreignModule(installed, installed);
      assert.equal(fs.statSync(installed).ino, inode);
    }],
  ];
  for (const [name, replace] of replacements) {
    const layout = s.makeLayout(`replaced-${name}`);
    t.after(() => layout.remove());
    const installed = path.join(layout.root, MODULE);
    fs.unlinkSync(installed);
    fs.copyFileSync(path.join(s.BUILD, "bin", MODULE), installed);
    const own = fs.readFileSync(installed);
    const host = s.startHost(layout, ["--background"]);
    t.after(() => s.stopHost(host));
    await agentRunning(layout);

    replace(installed);
    assert.equal((await runProgram(layout, [])).code, 0);
    await s.shownWindow(host.pid);
    await s.waitFor("the web view", () => s.mapsWebEngine(host.pid));
    assert.ok(loadedModule(host.pid).equals(own), `${name}: the host loaded another module than its own`);
    assert.equal(host.exitCode, null);

    // Started afresh, the program refuses that module before loading anything.
    host.kill("SIGTERM");
    await host.exit;
    const ended = await runProgram(layout, []);
    assert.equal(ended.code, 1);
    // (The toolkit may have written its own warnings before.)
    assert.ok(ended.stderr.split("\n").includes(
      `Cannot start Corvanta Duvovu: the web view module ${installed} belongs to another build of Corvanta Duvovu; install it again`),
    ended.stderr);
    assert.equal(agentStarts(layout), 1, `${name}: the agent was started again`);
  }
});
