"use strict";
// Shared pieces of the desktop tests: a throw-away installation of the host
// with a recording agent, a private home, and the X11 and D-Bus tools that
// look at what the host shows.
const fs = require("node:fs");
const path = require("node:path");
const { spawn, execFile } = require("node:child_process");
const { promisify } = require("node:util");
const { within } = require("../support/within.cjs");

const run = promisify(execFile);

const BUILD = process.env.DUVOVU_BUILD_DIR;
if (!BUILD) throw new Error("DUVOVU_BUILD_DIR is not set (run the tests through ctest)");
const HOST = path.join(BUILD, "bin", "corvanta-duvovu");
const SHORT_LIMITS_HOST = path.join(BUILD, "test-bin", "corvanta-duvovu-short-limits");
const PROBE = path.join(BUILD, "test-bin", "duvovu-desktop-probe");
const DEV_AGENT = path.join(BUILD, "bin", "sidecar", "agent.cjs");
const TITLE = "Corvanta Duvovu";

// The status of a connected computer, for the recording agent's scenario: the
// page then shows its "Disconnect computer" button in DANGER, which a
// screenshot can find once the page has rendered a status.
const CONNECTED_STATUS = {
  connected: true,
  connection: { name: "Test computer", scope: "personal", serverName: "Example", url: "https://example.test", deviceId: "d1" },
  lastSync: Date.now(),
  maxFileBytes: 1048576,
};
const DANGER = "#b91c1c";

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function waitFor(what, probe, timeoutMs = 20000, stepMs = 100) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(stepMs);
  }
}

// A fresh installation: the host (hard link, so it finds itself here),
// bridge-node, and sidecar/agent.cjs recording into record.jsonl.
function makeLayout(name, { host = HOST, scenario = {} } = {}) {
  const root = fs.mkdtempSync(path.join(BUILD, "desktop-tests", `${name}-`));
  const link = (from, to) => {
    try {
      fs.linkSync(from, to);
    } catch {
      fs.copyFileSync(from, to);
      fs.chmodSync(to, 0o755);
    }
  };
  link(host, path.join(root, "corvanta-duvovu"));
  for (const file of ["libduvovu-page-view.so", "duvovu-contained-start", "bridge-node"]) fs.symlinkSync(path.join(BUILD, "bin", file), path.join(root, file));
  fs.mkdirSync(path.join(root, "sidecar"));
  fs.copyFileSync(path.join(__dirname, "recording-agent.cjs"), path.join(root, "sidecar", "agent.cjs"));
  const record = path.join(root, "record.jsonl");
  fs.writeFileSync(path.join(root, "sidecar", "scenario.json"), JSON.stringify({ record, ...scenario }));
  for (const dir of ["home/.config", "runtime"]) fs.mkdirSync(path.join(root, dir), { recursive: true, mode: 0o700 });
  fs.chmodSync(path.join(root, "runtime"), 0o700);
  return {
    root,
    executable: path.join(root, "corvanta-duvovu"),
    record,
    env: {
      PATH: process.env.PATH,
      DISPLAY: process.env.DISPLAY,
      DBUS_SESSION_BUS_ADDRESS: process.env.DBUS_SESSION_BUS_ADDRESS,
      HOME: path.join(root, "home"),
      XDG_CONFIG_HOME: path.join(root, "home/.config"),
      XDG_RUNTIME_DIR: path.join(root, "runtime"),
    },
    // Everything the agent recorded so far.
    events() {
      if (!fs.existsSync(record)) return [];
      return fs.readFileSync(record, "utf8").split("\n").filter(Boolean).map((line) => JSON.parse(line));
    },
    requests(method) {
      return this.events().filter((e) => e.event === "request" && (!method || e.method === method));
    },
    // Web view processes and a killed host's agent may still be writing as
    // they end, and on a loaded machine that takes a while: each try removes
    // the whole tree again, until it stays gone. (rmSync's own retries only
    // retry the folder itself, not what was written into it meanwhile, and
    // sleep longer after each try, holding the suite for an hour.)
    async remove() {
      await waitFor(`the removal of ${root}`, () => {
        try {
          fs.rmSync(root, { recursive: true, force: true });
          return true;
        } catch (error) {
          if (["ENOTEMPTY", "EBUSY", "EPERM"].includes(error.code)) return false;
          throw error;
        }
      }, 30000);
    },
  };
}

// Starts the host of `layout`. Awaiting `exit` gives { code, signal, stderr }
// once it has ended, or fails when it has not ended within HOST_EXIT_LIMIT_MS
// of that wait: a host that hangs on its way out fails at the wait for it.
// Hosts started by this suite, by process id, so a wait for one of their
// windows can tell a host that ended from one that is slow.
const startedHosts = new Map();
const HOST_EXIT_LIMIT_MS = 60000;

function startHost(layout, args = []) {
  const child = spawn(layout.executable, args, { env: layout.env, stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const ended = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal, stderr })));
  Object.defineProperty(child, "exit", {
    get: () => within(ended, HOST_EXIT_LIMIT_MS, () => `the host ${args.join(" ")} did not end within ${HOST_EXIT_LIMIT_MS / 1000} s: ${stderr}`),
  });
  child.ended = ended;
  child.stderrSoFar = () => stderr;
  startedHosts.set(child.pid, child);
  return child;
}

// A layout and its host, both cleaned up when test `t` ends.
function launch(t, name, { args = [], ...options } = {}) {
  const layout = makeLayout(name, options);
  const host = startHost(layout, args);
  t.after(async () => {
    await stopHost(host);
    await layout.remove();
  });
  return { layout, host };
}

async function stopHost(child) {
  if (child.exitCode === null && child.signalCode === null) {
    child.kill("SIGKILL");
    await child.ended;
  }
}

// The web engine's processes (WebKitWebProcess, WebKitNetworkProcess) below `pid`.
function webEngineProcesses(pid) {
  const parents = new Map();
  const names = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
      names.set(Number(entry), stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")));
    } catch {}  // ended meanwhile
  }
  const below = (child) => {
    for (let p = parents.get(child); p; p = parents.get(p)) if (p === pid) return true;
    return false;
  };
  return [...names].filter(([child, name]) => name.startsWith("WebKit") && below(child)).map(([, name]) => name);
}

// Whether the process has the web engine's library mapped.
function mapsWebEngine(pid) {
  return /\/libwebkit2gtk-[^/\n]*$/m.test(fs.readFileSync(`/proc/${pid}/maps`, "utf8"));
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// ---- X11 ---------------------------------------------------------------

// Every tool call has a time limit: on a slow machine a call that never
// returns fails the test at that call, naming it, instead of holding the suite.
const TOOL_LIMIT_MS = 30000;

function timedOut(error) {
  return error.killed && error.signal === "SIGKILL";
}

function toolCall(command, args) {
  return `${path.basename(command)} ${args.join(" ")}`;
}

// What the tool wrote; a tool's failure (xdotool finding no window) is no error.
async function tool(command, args) {
  try {
    const { stdout } = await run(command, args, { timeout: TOOL_LIMIT_MS, killSignal: "SIGKILL" });
    return stdout;
  } catch (error) {
    if (timedOut(error)) throw new Error(`"${toolCall(command, args)}" did not finish within ${TOOL_LIMIT_MS / 1000} s`);
    return error.stdout ?? "";
  }
}

// The host's top-level windows titled exactly "Corvanta Duvovu".
async function hostWindows(pid, { visibleOnly = false } = {}) {
  const args = ["search", ...(visibleOnly ? ["--onlyvisible"] : []), "--pid", String(pid), "--name", `^${TITLE}$`];
  return (await tool("xdotool", args)).split("\n").filter(Boolean);
}

async function windowInfo(id) {
  const text = await tool("xwininfo", ["-id", id]);
  const number = (label) => Number((text.match(new RegExp(`${label}:\\s+(-?\\d+)`)) || [])[1]);
  return {
    width: number("Width"),
    height: number("Height"),
    mapped: /Map State: IsViewable/.test(text),
  };
}

async function windowProperty(id, name) {
  return tool("xprop", ["-id", id, name]);
}

// The bounding box of the pixels of one colour in a window, optionally only
// in part of it: how the tests find a control on the page.
async function colourBox(id, colour, { top = 0, bottom = 100000, left = 0 } = {}) {
  const shot = path.join(BUILD, "desktop-tests", `find-${process.pid}-${Date.now()}.png`);
  await tool("import", ["-silent", "-window", id, shot]);
  const info = await tool("convert", [
    shot, "-alpha", "off", "-crop", `100000x${bottom - top}+${left}+${top}`, "+repage", "-fuzz", "4%",
    "-fill", "black", "+opaque", colour, "-fill", "white", "-opaque", colour, "-trim", "info:",
  ]);
  fs.rmSync(shot, { force: true });
  const match = info.match(/ (\d+)x(\d+) \d+x\d+\+(\d+)\+(\d+) /);
  if (!match || Number(match[1]) <= 1) return null;
  const [w, h, x, y] = match.slice(1).map(Number);
  return { x: left + x + Math.round(w / 2), y: top + y + Math.round(h / 2), top: top + y, bottom: top + y + h };
}

async function clickAt(id, x, y) {
  await tool("xdotool", ["mousemove", "--window", id, String(x), String(y), "click", "1"]);
}

async function shownWindow(pid) {
  return waitFor("the window to be shown", async () => {
    const host = startedHosts.get(pid);
    if (host && (host.exitCode !== null || host.signalCode !== null)) {
      throw new Error(`the host ended (${host.exitCode ?? host.signalCode}) before showing its window: ${host.stderrSoFar()}`);
    }
    return (await hostWindows(pid, { visibleOnly: true }))[0];
  });
}

// Waits until the page in window `id` shows a CONNECTED_STATUS it rendered,
// and its button has stopped moving (two looks in a row find it in the same
// place): a page still laying out on a slow machine would move it away from
// where a click then lands.
async function connectedStatusShown(id) {
  let last = null;
  return waitFor("the page to render the status", async () => {
    const box = await colourBox(id, DANGER);
    const settled = box && last && ["x", "y", "top", "bottom"].every((key) => box[key] === last[key]);
    last = box;
    return settled ? box : null;
  }, 30000, 250);
}

// ---- D-Bus ---------------------------------------------------------------

async function gdbusCall(dest, objectPath, method, ...args) {
  const call = ["call", "--session", "--dest", dest, "--object-path", objectPath, "--method", method, "--", ...args];
  try {
    const { stdout } = await run("gdbus", call, { timeout: TOOL_LIMIT_MS, killSignal: "SIGKILL" });
    return stdout.trim();
  } catch (error) {
    if (timedOut(error)) throw new Error(`"${toolCall("gdbus", call)}" did not finish within ${TOOL_LIMIT_MS / 1000} s`);
    throw error;
  }
}

// A helper process of duvovu-desktop-probe; `lines` collects what it prints.
async function startProbe(command) {
  const child = spawn(PROBE, [command], { stdio: ["pipe", "pipe", "inherit"] });
  const lines = [];
  let buffered = "";
  child.stdout.on("data", (chunk) => {
    buffered += chunk;
    const parts = buffered.split("\n");
    buffered = parts.pop();
    lines.push(...parts);
  });
  child.lines = lines;
  await waitFor(`${command} to be ready`, () => lines.includes("ready"));
  return child;
}

module.exports = {
  BUILD,
  HOST,
  SHORT_LIMITS_HOST,
  PROBE,
  DEV_AGENT,
  TITLE,
  CONNECTED_STATUS,
  DANGER,
  sleep,
  waitFor,
  within,
  makeLayout,
  startHost,
  launch,
  stopHost,
  alive,
  webEngineProcesses,
  mapsWebEngine,
  tool,
  hostWindows,
  windowInfo,
  windowProperty,
  shownWindow,
  connectedStatusShown,
  colourBox,
  clickAt,
  gdbusCall,
  startProbe,
};
