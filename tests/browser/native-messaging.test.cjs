"use strict";
// The browser host relay with a real browser as its client: Debian's Chromium
// (headless) loads the test extension, whose service worker opens
// native-messaging ports. The browser finds the test installation of the host
// through the manifest in its profile's NativeMessagingHosts, starts the relay
// with the extension's origin, and the relay starts the scripted browser host
// script (scripted-host.cjs), which records what it sees in the browser's home.
const test = require("node:test");
const assert = require("node:assert/strict");
const crypto = require("node:crypto");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { chromium } = require("playwright-core");
const { CHROMIUM, QUIET_CHROMIUM_ARGS } = require("../support/chromium.cjs");
const { within } = require("../support/within.cjs");

const HOST_DIR = process.env.DUVOVU_BROWSER_HOST_DIR;
const HOST_NAME = process.env.DUVOVU_HOST_NAME;
const EXTENSION_ID = process.env.DUVOVU_TEST_EXTENSION_ID;
const EXTENSION_DIR = path.join(__dirname, "extension");
const PROGRAM = path.join(HOST_DIR, "corvanta-duvovu");
const FORBIDDEN = "Access to the specified native messaging host is forbidden.";
const MAX_HOST_MESSAGE = 1024 * 1024;

const CHROMIUM_ARGS = ["--headless=new", ...QUIET_CHROMIUM_ARGS];

// Waits until `check` returns something other than undefined (a guard of
// `seconds` against a hang, not a timing).
async function waitFor(what, check, seconds = 30) {
  const deadline = Date.now() + seconds * 1000;
  for (;;) {
    const value = check();
    if (value !== undefined) return value;
    if (Date.now() > deadline) throw new Error(`gave up waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

function gone(pid) {
  try {
    // A zombie has ended; only its parent's wait is missing.
    return fs.readFileSync(`/proc/${pid}/stat`, "utf8").replace(/^.*\) /s, "").startsWith("Z");
  } catch {
    return true;
  }
}

// Chromium with the test extension and a copy of it without a key (so with
// an ID of its own, which no manifest allows), in a fresh profile whose
// NativeMessagingHosts holds `manifest` (the test installation's by default).
// The browser's home, inherited by the relay and the script, holds the records.
async function startBrowser(t, { manifest } = {}) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "duvovu-browser-"));
  const profile = path.join(home, "profile");
  const hosts = path.join(profile, "NativeMessagingHosts");
  fs.mkdirSync(hosts, { recursive: true });
  const manifestText = manifest ?? fs.readFileSync(path.join(HOST_DIR, `${HOST_NAME}.json`), "utf8");
  fs.writeFileSync(path.join(hosts, `${HOST_NAME}.json`), manifestText);

  const stranger = path.join(home, "stranger-extension");
  fs.cpSync(EXTENSION_DIR, stranger, { recursive: true });
  const strangerManifest = JSON.parse(fs.readFileSync(path.join(stranger, "manifest.json"), "utf8"));
  delete strangerManifest.key;
  fs.writeFileSync(path.join(stranger, "manifest.json"), JSON.stringify(strangerManifest));

  const extensions = `${EXTENSION_DIR},${stranger}`;
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: false, // --headless=new below, as given
    args: [...CHROMIUM_ARGS, `--disable-extensions-except=${extensions}`, `--load-extension=${extensions}`],
    env: { ...process.env, HOME: home },
  });
  let closed = false;
  const close = async () => {
    if (!closed) await context.close();
    closed = true;
  };
  t.after(async () => {
    await close();
    fs.rmSync(home, { recursive: true, force: true });
  });

  while (context.serviceWorkers().length < 2) await context.waitForEvent("serviceworker");
  const workers = context.serviceWorkers();
  const ours = workers.find((worker) => worker.url() === `chrome-extension://${EXTENSION_ID}/worker.js`);
  const other = workers.find((worker) => worker !== ours);
  assert.ok(ours, `the test extension runs as ${EXTENSION_ID}: ${workers.map((w) => w.url())}`);

  const recordsFile = path.join(home, "host-records.jsonl");
  const records = () =>
    fs.existsSync(recordsFile)
      ? fs.readFileSync(recordsFile, "utf8").trim().split("\n").map((line) => JSON.parse(line))
      : [];
  // The worker's waits have no limit of their own: a port that never gets
  // its next event fails the test here.
  const nextWithin = (evaluated) => within(evaluated, 30000, () => "the port got no event within 30 s");
  const port = async (worker) => {
    const id = await worker.evaluate((host) => openPort(host), HOST_NAME);
    return {
      next: () => nextWithin(worker.evaluate((port) => nextEvent(port), id)),
      // For big messages: their size rather than their text.
      nextSize: () => nextWithin(worker.evaluate((port) => nextEvent(port).then((e) => JSON.stringify(e.message).length), id)),
      post: (message) => worker.evaluate(([port, m]) => post(port, m), [id, message]),
      close: () => worker.evaluate((port) => closePort(port), id),
    };
  };
  return { home, ours, other, records, port, close };
}

// The test installation's manifest with `path` replaced.
function manifestWithPath(program) {
  const manifest = JSON.parse(fs.readFileSync(path.join(HOST_DIR, `${HOST_NAME}.json`), "utf8"));
  return JSON.stringify({ ...manifest, path: program });
}

test("the test extension's ID is the one its key gives and the one the host admits", () => {
  const { key } = JSON.parse(fs.readFileSync(path.join(EXTENSION_DIR, "manifest.json"), "utf8"));
  const digest = crypto.createHash("sha256").update(Buffer.from(key, "base64")).digest("hex").slice(0, 32);
  assert.equal([...digest].map((digit) => String.fromCharCode(97 + parseInt(digit, 16))).join(""), EXTENSION_ID);
  const manifest = JSON.parse(fs.readFileSync(path.join(HOST_DIR, `${HOST_NAME}.json`), "utf8"));
  assert.ok(manifest.allowed_origins.includes(`chrome-extension://${EXTENSION_ID}/`));
});

test("messages go both ways: the script says hello, echoes, and gets the extension's answer", async (t) => {
  const browser = await startBrowser(t);
  const port = await browser.port(browser.ours);
  const origin = `chrome-extension://${EXTENSION_ID}/`;
  // The relay passes the origin on and nothing else.
  assert.deepEqual(await port.next(), { message: { hello: [origin] } });
  const [{ started }] = browser.records();
  assert.deepEqual(started.argv, [path.join(HOST_DIR, "sidecar", "browser-host.cjs"), origin]);
  // Of the browser's environment, only the relay's few variables.
  assert.ok(started.env.includes("HOME"));
  assert.ok(started.env.every((name) => ["HOME", "APPDATA", "USERPROFILE", "SYSTEMROOT", "WINDIR"].includes(name)));

  const payload = { text: "Grüße 😀 \u0000 \"quoted\"", list: [1, 2.5, null, true] };
  await port.post({ echo: payload });
  assert.deepEqual(await port.next(), { message: { echo: payload } });

  await port.post({ ask: "what now?" });
  assert.deepEqual(await port.next(), { message: { question: "what now?" } });
  await port.post({ reply: "carry on" });
  assert.deepEqual(await port.next(), { message: { answered: { reply: "carry on" } } });
  assert.deepEqual(browser.records().find((entry) => entry.answer), { answer: { reply: "carry on" } });
});

test("a message of 1 MiB from the script, the browser's limit, reaches the extension", async (t) => {
  const browser = await startBrowser(t);
  const port = await browser.port(browser.ours);
  await port.next(); // hello
  await port.post({ send: MAX_HOST_MESSAGE });
  assert.equal(await port.nextSize(), MAX_HOST_MESSAGE);
  await port.post({ echo: "after" });
  assert.deepEqual(await port.next(), { message: { echo: "after" } });
});

test("the extension disconnecting ends the script's input, and the relay ends with the script's status", async (t) => {
  // The relay's status as the process that started it sees it: a wrapper
  // between the browser and the relay writes it down.
  const wrapper = path.join(os.tmpdir(), `duvovu-relay-wrapper-${process.pid}.sh`);
  const statusFile = path.join(os.tmpdir(), `duvovu-relay-status-${process.pid}`);
  fs.rmSync(statusFile, { force: true });
  fs.writeFileSync(wrapper, `#!/bin/sh\n"${PROGRAM}" "$@"\necho $? >"${statusFile}.new"\nmv "${statusFile}.new" "${statusFile}"\n`, {
    mode: 0o755,
  });
  t.after(() => {
    fs.rmSync(wrapper, { force: true });
    fs.rmSync(statusFile, { force: true });
  });

  const browser = await startBrowser(t, { manifest: manifestWithPath(wrapper) });
  const port = await browser.port(browser.ours);
  await port.next(); // hello
  await port.post({ exitWith: 3 });
  assert.deepEqual(await port.next(), { message: { exitWith: 3 } });
  await port.close();
  const ended = await waitFor("the script to see its input end", () => browser.records().find((e) => e.inputEnded));
  assert.deepEqual(ended, { inputEnded: true, status: 3 });
  const status = await waitFor("the relay to end", () =>
    fs.existsSync(statusFile) ? fs.readFileSync(statusFile, "utf8").trim() : undefined);
  assert.equal(status, "3");
});

test("closing the browser leaves no relay or script process behind", async (t) => {
  const browser = await startBrowser(t);
  const port = await browser.port(browser.ours);
  await port.next(); // hello
  const [{ started }] = browser.records();
  // The script's parent is the relay the browser started.
  assert.equal(fs.readlinkSync(`/proc/${started.ppid}/exe`), fs.realpathSync(PROGRAM));
  await browser.close();
  await waitFor("the script to end", () => (gone(started.pid) ? true : undefined));
  await waitFor("the relay to end", () => (gone(started.ppid) ? true : undefined));
});

test("an extension whose origin is not allowed is refused by the browser, and nothing starts", async (t) => {
  const browser = await startBrowser(t);
  const refused = await browser.port(browser.other);
  assert.deepEqual(await refused.next(), { disconnected: FORBIDDEN });
  // The allowed extension after it starts exactly one script: its own.
  const port = await browser.port(browser.ours);
  await port.next(); // hello
  const started = browser.records().filter((entry) => entry.started);
  assert.equal(started.length, 1);
  assert.equal(started[0].started.argv[1], `chrome-extension://${EXTENSION_ID}/`);
});
