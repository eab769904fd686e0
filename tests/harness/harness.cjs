"use strict";
// Runs duvovu-page-harness for the browser tests and opens its page in
// Chromium with the shell's IPC function standing in: every invoke goes, from
// the test process (outside the page's policy), as a POST to the harness,
// carrying the URL of the frame that made it. The harness runs the real
// gateway against a real agent; nothing on the page is scripted.

const assert = require("node:assert/strict");
const { spawn } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const readline = require("node:readline");
const { launch } = require("../page/support.cjs");
const { within } = require("../support/within.cjs");

const BUILD_DIR = path.resolve(__dirname, "../../build");
const HARNESS = process.env.DUVOVU_PAGE_HARNESS ?? path.join(BUILD_DIR, "test-bin/duvovu-page-harness");
const BIN_DIR = process.env.DUVOVU_BIN_DIR ?? path.join(BUILD_DIR, "bin");
const SCREENSHOTS = process.env.DUVOVU_SCREENSHOT_DIR ?? path.join(os.tmpdir(), "duvovu-screenshots");

// The shell's own answer to a command other than bridge_call.
const UNKNOWN_COMMAND = "Unknown Duvovu command";

const temporaryDirectory = (name) => fs.mkdtempSync(path.join(os.tmpdir(), `duvovu-${name}-`));

// An installation whose agent is `script` (a test agent of tests/agents),
// beside the build's bridge-node.
function scriptedInstall(script) {
  const dir = temporaryDirectory("install");
  fs.mkdirSync(path.join(dir, "sidecar"));
  fs.symlinkSync(path.join(BIN_DIR, "bridge-node"), path.join(dir, "bridge-node"));
  // Copied, not linked: Node would resolve a link to this folder.
  fs.copyFileSync(path.join(__dirname, "../agents", script), path.join(dir, "sidecar", "agent.cjs"));
  return dir;
}

// Starts the harness with its own config folder (storage and autostart entry)
// and resolves once it has printed the page URL.
async function startHarness({ installDir = BIN_DIR, dialogs, pick } = {}) {
  const configHome = temporaryDirectory("config");
  const args = ["--install-dir", installDir];
  if (dialogs !== undefined) args.push("--dialogs", dialogs);
  if (pick !== undefined) args.push("--pick", pick);
  const child = spawn(HARNESS, args, {
    env: { ...process.env, XDG_CONFIG_HOME: configHome },
    stdio: ["ignore", "pipe", "inherit"],
  });
  const exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
  let limit;
  const firstLine = new Promise((resolve, reject) => {
    readline.createInterface({ input: child.stdout }).once("line", resolve);
    exited.then(({ code, signal }) => reject(new Error(`the harness ended before its URL (${code ?? signal})`)));
    limit = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error("the harness did not print its URL within a minute"));
    }, 60000);
  });
  const url = await firstLine.finally(() => clearTimeout(limit));
  const port = Number(new URL(url).port);
  return {
    url,
    port,
    configHome,
    // The same files from an origin the gateway does not accept.
    foreignUrl: `http://127.0.0.1:${port}/index.html`,
    // -> { code, signal }; a harness that has not ended within a minute fails the test here.
    async stop() {
      child.kill("SIGTERM");
      return within(exited, 60000, () => "the harness did not end within a minute of SIGTERM");
    },
  };
}

// The harness's protocol, as the test side speaks it.
async function post(harness, call) {
  const response = await fetch(`http://127.0.0.1:${harness.port}/bridge_call`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(call),
  });
  assert.equal(response.status, 200);
  return response.json();
}

// Opens `url` in a fresh context whose invoke reaches `harness`; page errors
// and console errors collect in page.problems. `beforeLoad` gets the context
// before the page loads.
async function openPage(browser, harness, { url = harness.url, beforeLoad } = {}) {
  const context = await browser.newContext({ viewport: { width: 1040, height: 790 }, colorScheme: "light" });
  await beforeLoad?.(context);
  await context.exposeBinding("__duvovuHarnessCall", async (source, cmd, args) => {
    if (cmd !== "bridge_call") return { error: UNKNOWN_COMMAND };
    return post(harness, { method: args?.method, value: args?.value ?? null, label: "main", url: source.frame.url() });
  });
  await context.addInitScript(() => {
    const invoke = (cmd, args) => window.__duvovuHarnessCall(cmd, args).then((reply) => ("error" in reply ? Promise.reject(reply.error) : reply.ok));
    Object.defineProperty(window, "__DUVOVU_IPC__", { value: Object.freeze({ invoke }) });
  });
  const page = await context.newPage();
  page.problems = [];
  page.on("pageerror", (error) => page.problems.push(error.message));
  page.on("console", (message) => {
    // Chromium asks for a favicon of its own accord; the page names none.
    if (message.type() === "error" && !message.location().url.endsWith("/favicon.ico")) {
      page.problems.push(message.text());
    }
  });
  page.response = await page.goto(url);
  return page;
}

// Waits for `selector` to read `expected`; on time-out the assertion shows
// what it read instead.
async function untilText(page, selector, expected, timeout = 20000) {
  const read = () => page.evaluate((s) => document.querySelector(s)?.textContent, selector);
  await page
    .waitForFunction(([s, t]) => document.querySelector(s)?.textContent === t, [selector, expected], { timeout })
    .catch(() => {});
  assert.equal(await read(), expected, selector);
}

const isHidden = (page, selector) => page.evaluate((s) => document.querySelector(s).closest("[hidden]") !== null, selector);
const texts = (page, selector) => page.evaluate((s) => Array.from(document.querySelectorAll(s), (n) => n.textContent), selector);

// What the window shows, at its size.
async function screenshot(page, name) {
  fs.mkdirSync(SCREENSHOTS, { recursive: true });
  const file = path.join(SCREENSHOTS, name);
  await page.screenshot({ path: file });
  return file;
}

module.exports = {
  BIN_DIR,
  launch,
  temporaryDirectory,
  scriptedInstall,
  startHarness,
  post,
  openPage,
  untilText,
  isHidden,
  texts,
  screenshot,
};
