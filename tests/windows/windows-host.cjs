"use strict";
// The Windows host under Wine with the Chromium-backed WebView2 test runtime
// (chromium_runtime/), for the page suite (windows-page.test.cjs) and the
// start-up figure (bench/desktop/windows-figures.sh). The programs' paths
// come from the environment: DUVOVU_WINE, DUVOVU_HOST_EXE and
// DUVOVU_CHROMIUM_RUNTIME (the runtime folder); WINEPREFIX is the run's.
const { spawn } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");

const WINE = process.env.DUVOVU_WINE;
const HOST = process.env.DUVOVU_HOST_EXE;
const RUNTIME = process.env.DUVOVU_CHROMIUM_RUNTIME;
const LIBRARY_FOLDER = path.join(RUNTIME, "EBWebView", "x64");
const LOG = path.join(LIBRARY_FOLDER, "chromium-runtime.log");
const PAGE = "http://duvovu.localhost/index.html";
const PATIENCE_MS = 90000;  // a loaded two-core machine starts Wine, Node and Chromium slowly

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const windowsPath = (file) => `Z:${file.replaceAll("/", "\\")}`;

async function waitFor(what, check, limit = PATIENCE_MS) {
  const deadline = Date.now() + limit;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`gave up waiting for ${what}`);
    await sleep(100);
  }
}

// What the promise gives, or undefined once `limit` has passed.
async function within(promise, limit) {
  let timer;
  const late = new Promise((resolve) => (timer = setTimeout(resolve, limit)));
  try {
    return await Promise.race([promise, late]);
  } finally {
    clearTimeout(timer);
  }
}

function wineEnvironment(extra = {}) {
  return { ...process.env, WINEDEBUG: "-all", WINEDLLOVERRIDES: "mscoree=;mshtml=", LC_ALL: "C.UTF-8", ...extra };
}

// A Windows program to its end: its status and what it printed.
function runWindows(program, args, { limit = PATIENCE_MS } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(WINE, [program, ...args], { env: wineEnvironment(), stdio: ["ignore", "pipe", "ignore"] });
    let stdout = "";
    child.stdout.on("data", (chunk) => (stdout += chunk));
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error(`${path.basename(program)} ${args.join(" ")} did not end`));
    }, limit);
    child.on("exit", (code) => {
      clearTimeout(timer);
      resolve({ code, stdout: stdout.trim() });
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

// The host started from the build's layout with a fresh storage directory
// and an empty runtime log; close() quits it in order (ended if it will not).
function launchHost(args = []) {
  for (const directory of storageDirectories()) fs.rmSync(directory, { recursive: true, force: true });
  fs.rmSync(LOG, { force: true });
  const child = spawn(WINE, [HOST, ...args], {
    env: wineEnvironment({ WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: windowsPath(RUNTIME) }),
    stdio: "ignore",
  });
  const host = { child, exited: new Promise((resolve) => child.on("exit", (code) => resolve(code))) };
  host.close = async () => {
    if (child.exitCode === null) {
      await runWindows(HOST, ["--quit"]).catch(() => {});
      if ((await within(host.exited, PATIENCE_MS)) === undefined) child.kill("SIGKILL");
    }
  };
  return host;
}

module.exports = {
  HOST, PAGE, PATIENCE_MS, sleep, waitFor, within, runWindows, logLines, useBroker, launchHost,
};
