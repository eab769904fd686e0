"use strict";
// Shared setup for the page tests: one served ui/ and one headless Chromium
// per test file; each test opens a fresh page with the bridge double and a
// paused clock, so polls happen only when a test moves time on.

const path = require("node:path");
const { before, after } = require("node:test");
const { chromium } = require("playwright-core");
const { serve } = require("./serve.cjs");
const { CHROMIUM, QUIET_CHROMIUM_ARGS } = require("../support/chromium.cjs");

const POLL_MS = 4000;
const START = Date.UTC(2025, 2, 3, 9, 30, 0);

function launch() {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: QUIET_CHROMIUM_ARGS,
  });
}

// Registers before/after hooks and returns a handle whose fields fill in
// once the hooks have run.
function pageSuite() {
  const suite = { browser: null, origin: null, server: null };
  before(async () => {
    const served = await serve();
    suite.server = served.server;
    suite.origin = served.origin;
    suite.browser = await launch();
  });
  after(async () => {
    await suite.browser?.close();
    suite.server?.close();
  });

  // Opens the page; `status` answers every status call until changed,
  // undefined leaves the first one held.
  suite.open = async ({ status, colorScheme = "light", viewport = { width: 1040, height: 790 }, beforeLoad } = {}) => {
    const context = await suite.browser.newContext({ viewport, colorScheme });
    const page = await context.newPage();
    await beforeLoad?.(page);
    const problems = [];
    page.on("pageerror", (error) => problems.push(error.message));
    await page.addInitScript({ path: path.join(__dirname, "double.js") });
    await page.addInitScript((doc) => {
      window.__double.set("status", doc === null ? { hold: true } : { resolve: doc });
    }, status ?? null);
    // Nothing runs in the page before goto, so the clock may start well
    // before START: a slow machine never reaches the pause point first.
    await page.clock.install({ time: START - 60_000 });
    await page.clock.pauseAt(START + 1000);
    await page.goto(`${suite.origin}/`);
    page.problems = problems;
    return page;
  };
  return suite;
}

// Script replies from the test side.
const setReply = (page, method, reply) => page.evaluate(([m, r]) => window.__double.set(m, r), [method, reply]);
const queueReply = (page, method, ...replies) => page.evaluate(([m, r]) => window.__double.queue(m, ...r), [method, replies]);
const release = (page, method, reply) => page.evaluate(([m, r]) => window.__double.release(m, r), [method, reply]);
const calls = (page, method) => page.evaluate((m) => window.__double.calls.filter((c) => m === undefined || c.method === m), method);
const heldCount = (page) => page.evaluate(() => window.__double.held.length);

// Lets one poll tick run and its answer render.
async function poll(page, status) {
  if (status !== undefined) {
    await setReply(page, "status", { resolve: status });
  }
  await page.clock.runFor(POLL_MS);
  await settled(page);
}

// Promise callbacks queued by the last reply run before this round trip ends.
const settled = (page) => page.evaluate(() => new Promise((resolve) => queueMicrotask(resolve)));

const text = (page, selector) => page.locator(selector).first().evaluate((node) => node.textContent);
const texts = (page, selector) => page.evaluate((s) => Array.from(document.querySelectorAll(s), (n) => n.textContent), selector);
const isHidden = (page, selector) => page.evaluate((s) => document.querySelector(s).closest("[hidden]") !== null, selector);
const enabledButtons = (page) => page.evaluate(() => Array.from(document.querySelectorAll("button"))
  .filter((b) => !b.disabled).map((b) => b.id || b.textContent));
const localTime = (page, value) => page.evaluate((v) => new Date(v).toLocaleString(), value);

// A connected personal status document; `extra` replaces top-level members.
function statusDoc(extra = {}) {
  return {
    connected: true,
    paused: false,
    mode: "personal",
    version: "0.2.0",
    startup: false,
    startupManaged: false,
    packaged: true,
    updates: "Duvovu is up to date.",
    lastSync: START - 60000,
    connection: {
      name: "Front desk PC",
      url: "https://bakery.corvanta.example",
      scope: "business",
      serverName: "Harbour Bakery",
      deviceId: "device-7f3a",
    },
    selectedFolders: [],
    sources: [],
    runtimeRequests: [],
    activity: [],
    ...extra,
  };
}

const HOST_MEMBERS = { mode: "personal", version: "0.2.0", startup: false, startupManaged: false, packaged: true, updates: "" };

module.exports = {
  POLL_MS,
  START,
  HOST_MEMBERS,
  launch,
  pageSuite,
  setReply,
  queueReply,
  release,
  calls,
  heldCount,
  poll,
  settled,
  text,
  texts,
  isHidden,
  enabledButtons,
  localTime,
  statusDoc,
};
