"use strict";
// The Windows host under Wine with the Chromium-backed WebView2 test runtime
// (chromium_runtime/), for the page suite (windows-page.test.cjs) and the
// start-up figure (bench/desktop/windows-figures.sh). The programs' paths
// come from the environment: DUVOVU_WINE, DUVOVU_HOST_EXE and
// DUVOVU_CHROMIUM_RUNTIME (the runtime folder); WINEPREFIX is the run's.
const { spawn } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { within: bounded } = require("../support/within.cjs");

const WINE = process.env.DUVOVU_WINE;
const HOST = process.env.DUVOVU_HOST_EXE;
const RUNTIME = process.env.DUVOVU_CHROMIUM_RUNTIME;
const LIBRARY_FOLDER = path.join(RUNTIME, "EBWebView", "x64");
const LOG = path.join(LIBRARY_FOLDER, "chromium-runtime.log");
const PAGE = "http://duvovu.localhost/index.html";
const PATIENCE_MS = 90000;  // a loaded two-core machine starts Wine, Node and Chromium slowly

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const windowsPath = (file) => `Z:${file.replaceAll("/", "\\")}`;

const LATE = Symbol("late");

// What the promise gives, or LATE once `limit` has passed.
async function settledWithin(promise, limit) {
  let timer;
  const late = new Promise((resolve) => (timer = setTimeout(() => resolve(LATE), limit)));
  try {
    return await Promise.race([promise, late]);
  } finally {
    clearTimeout(timer);
  }
}

// What the promise gives, or undefined once `limit` has passed.
async function within(promise, limit) {
  const value = await settledWithin(promise, limit);
  return value === LATE ? undefined : value;
}

// The last lines of the runtime's log and of the hosts' output: what a step
// that gave up last saw.
function lastSeen() {
  const tail = (lines) => lines.slice(-12).map((l) => `    ${l}`).join("\n") || "    (nothing)";
  const log = logLines();
  const navigations = log.filter((l) => l.startsWith("navigate"));
  return `  runtime log (${log.length} lines; navigations: ${navigations.join(", ") || "none"}):\n${tail(log)}\n` +
    `  host stderr:\n${tail(hostStderr())}`;
}

// One call into a process (Playwright, DevTools, a Windows program): what
// it gives, or a failure naming the call once `limit` has passed.
function step(what, promise, limit = PATIENCE_MS) {
  return bounded(promise, limit, () => `gave up after ${limit / 1000} s waiting for ${what}\n${lastSeen()}`);
}

// Polls `check` until it gives something. A check that never settles counts
// against the same limit.
async function waitFor(what, check, limit = PATIENCE_MS) {
  const deadline = Date.now() + limit;
  let last = "nothing yet";
  for (;;) {
    const value = await settledWithin(Promise.resolve().then(check), Math.max(deadline - Date.now(), 1));
    if (value !== LATE && value) return value;
    if (value !== LATE) last = String(JSON.stringify(value) ?? value).slice(0, 200);
    if (value === LATE || Date.now() > deadline) {
      throw new Error(`gave up after ${limit / 1000} s waiting for ${what} (the check last gave ${value === LATE ? "no answer" : last})\n${lastSeen()}`);
    }
    await sleep(100);
  }
}

function wineEnvironment(extra = {}) {
  return { ...process.env, WINEDEBUG: "-all", WINEDLLOVERRIDES: "mscoree=;mshtml=", LC_ALL: "C.UTF-8", ...extra };
}

// A Windows program to its end: its status and what it printed. Its output
// goes through a file: Wine's helpers (a console host) can inherit it and
// outlive the program, and a pipe they held would keep this process alive.
function runWindows(program, args, { limit = PATIENCE_MS } = {}) {
  const what = `${path.basename(program)} ${args.join(" ")}`;
  const out = path.join(fs.mkdtempSync(path.join(os.tmpdir(), "duvovu-run-")), "stdout");
  const fd = fs.openSync(out, "w");
  const child = spawn(WINE, [program, ...args], { env: wineEnvironment(), stdio: ["ignore", fd, "ignore"] });
  fs.closeSync(fd);
  const read = () => {
    try {
      return fs.readFileSync(out, "utf8").trim();
    } catch {
      return "";
    } finally {
      fs.rmSync(path.dirname(out), { recursive: true, force: true });
    }
  };
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      const printed = read();
      reject(new Error(`gave up after ${limit / 1000} s waiting for ${what} to end (it printed ${JSON.stringify(printed)})\n${lastSeen()}`));
    }, limit);
    child.on("error", (error) => {
      clearTimeout(timer);
      reject(new Error(`${what}: ${error.message}`));
    });
    child.on("exit", (code) => {
      clearTimeout(timer);
      resolve({ code, stdout: read() });
    });
  });
}

function logLines() {
  try {
    return fs.readFileSync(LOG, "utf8").split("\n").filter(Boolean);
  } catch {
    return [];
  }
}

// The host's storage directory in the prefix (Roaming AppData).
function storageDirectories() {
  const users = path.join(process.env.WINEPREFIX, "drive_c", "users");
  if (!fs.existsSync(users)) return [];
  return fs.readdirSync(users).filter((u) => u !== "Public")
    .map((u) => path.join(users, u, "AppData", "Roaming", "com.quenrich.corvanta.bridge"));
}

// The runtime asks this broker (chromium-broker.cjs) for its browsers.
function useBroker(broker) {
  fs.writeFileSync(path.join(LIBRARY_FOLDER, "devtools-broker"), `${broker.port}\n`);
}

// What the host started last wrote to its stderr, as lines.
let hostOutput = null;
function hostStderr() {
  try {
    return hostOutput ? fs.readFileSync(hostOutput, "utf8").split("\n").filter(Boolean) : [];
  } catch {
    return [];
  }
}

// Every host started and not yet ended, so that a test that failed before
// it could close its host never leaves one running (a running host keeps
// the test process, and so the suite, from ending).
const hosts = new Set();

// The host started from the build's layout with a fresh storage directory
// and an empty runtime log; close() quits it in order (ended if it will not).
function launchHost(args = []) {
  for (const directory of storageDirectories()) fs.rmSync(directory, { recursive: true, force: true });
  fs.rmSync(LOG, { force: true });
  if (hostOutput) fs.rmSync(path.dirname(hostOutput), { recursive: true, force: true });
  hostOutput = path.join(fs.mkdtempSync(path.join(os.tmpdir(), "duvovu-host-")), "stderr");
  const fd = fs.openSync(hostOutput, "w");
  const child = spawn(WINE, [HOST, ...args], {
    env: wineEnvironment({ WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: windowsPath(RUNTIME) }),
    stdio: ["ignore", "ignore", fd],
  });
  fs.closeSync(fd);
  const host = { child, exited: new Promise((resolve) => child.on("exit", (code) => resolve(code))) };
  hosts.add(host);
  host.exited.then(() => hosts.delete(host));
  host.close = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      await runWindows(HOST, ["--quit"]).catch(() => {});
      if ((await within(host.exited, PATIENCE_MS)) === undefined) child.kill("SIGKILL");
    }
    await step("the host's end", host.exited);
  };
  return host;
}

// Ends the hosts still running.
async function endHosts() {
  for (const host of hosts) host.child.kill("SIGKILL");
  await step("the end of the hosts left running", Promise.all([...hosts].map((h) => h.exited)));
}

module.exports = {
  HOST, PAGE, PATIENCE_MS, sleep, waitFor, within, step, runWindows, logLines, useBroker, launchHost, endHosts,
};
