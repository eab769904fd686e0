"use strict";
// The Windows host's page in a real engine: corvanta-duvovu.exe under Wine,
// with the development agent on the Windows Node and the Chromium-backed
// WebView2 test runtime (chromium_runtime/) found through
// WEBVIEW2_BROWSER_EXECUTABLE_FOLDER. The test drives the page through
// Playwright over the same Chromium's DevTools port, and the window and its
// dialogs through duvovu-window-person.exe, as a person would.
//
// CTest (tests/windows/CMakeLists.txt) gives the programs' paths; the Wine
// prefix and the display are the run's own (scripts/windows-test).
const test = require("node:test");
const { describe, before, after } = test;
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { chromium } = require("playwright-core");
const { startBroker, stopBroker, running, end } = require("./chromium-broker.cjs");
const { MAIN_FLOW } = require("../harness/main-flow.cjs");
const {
  HOST, PAGE, PATIENCE_MS, waitFor, step, runWindows, logLines, useBroker, launchHost, endHosts,
} = require("./windows-host.cjs");

const PERSON = process.env.DUVOVU_WINDOW_PERSON;
const SCREENSHOTS = process.env.DUVOVU_SCREENSHOT_DIR;

const person = (...args) => runWindows(PERSON, args);

function setDarkApps(dark) {
  const key = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  const args = dark ? ["add", key, "/v", "AppsUseLightTheme", "/t", "REG_DWORD", "/d", "0", "/f"]
    : ["delete", key, "/v", "AppsUseLightTheme", "/f"];
  return runWindows("reg", args);
}

// Each case's start, so that a run ended from outside still shows where it was.
const started = Date.now();
test.beforeEach((t) => process.stderr.write(`[${Math.round((Date.now() - started) / 1000)} s] starting: ${t.name}\n`));

let broker;
test.before(async () => {
  broker = await step("the browser broker's start", startBroker());
  useBroker(broker);
});
test.after(async () => {
  await endHosts();
  await step("the browsers' end", stopBroker(broker));
});

// The host started with a fresh storage directory, its page loaded in the
// runtime's Chromium and that page as Playwright sees it.
async function openHost(t, options) {
  let host;
  t.after(() => host?.close());
  host = await startHost(options);
  return host;
}

async function startHost({ args = [], playwright = true } = {}) {
  const host = launchHost(args);
  const close = host.close;
  host.close = async () => {
    await closeBrowser(host);
    await close();
  };
  try {
    if (playwright) await attach(host);
  } catch (error) {
    await host.close();
    throw error;
  }
  return host;
}

const closeBrowser = (host) => step("Playwright's disconnect", host.browser?.close()).catch(() => {});

// Playwright on the browser the runtime uses now, and the host's page in it.
async function attach(host, navigations = 1) {
  await waitFor(`navigation ${navigations} of the page`, () => count(`navigated ${PAGE}`) >= navigations);
  const [browser] = running(broker).slice(-1);
  await closeBrowser(host);
  host.browser = await step("Playwright's connection to the browser",
    chromium.connectOverCDP(`http://127.0.0.1:${browser.endpoint.port}`, { timeout: PATIENCE_MS }));
  host.page = await waitFor("the page in Playwright", () =>
    host.browser.contexts().flatMap((c) => c.pages()).find((p) => p.url().startsWith("http://duvovu.localhost/")));
  host.page.setDefaultTimeout(PATIENCE_MS);
  return host.page;
}

// `use` given a DevTools session of our own on the host's page. Playwright
// emulates a focused page, which keeps it visible, and a light colour
// scheme: what concerns visibility and the theme is asked without it.
async function withPageSession(use) {
  const [browser] = running(broker).slice(-1);
  const socket = new WebSocket(`ws://127.0.0.1:${browser.endpoint.port}${browser.endpoint.browserPath}`);
  let next = 0;
  const waiting = new Map();
  let closed = null;
  const opened = new Promise((resolve, reject) => {
    socket.onopen = resolve;
    socket.onerror = () => reject(new Error("the browser's DevTools socket failed"));
  });
  socket.onclose = () => {
    closed = new Error("the browser closed its DevTools socket");
    for (const { reject } of waiting.values()) reject(closed);
  };
  socket.onmessage = (event) => {
    const message = JSON.parse(event.data);
    waiting.get(message.id)?.resolve(message);
  };
  const send = (method, params = {}, sessionId = undefined) => step(`DevTools ${method}`, new Promise((resolve, reject) => {
    if (closed) throw closed;
    waiting.set(++next, { resolve, reject });
    socket.send(JSON.stringify({ id: next, method, params, sessionId }));
  }));
  try {
    await step("the browser's DevTools socket", opened);
    const { result } = await send("Target.getTargets");
    const target = result.targetInfos.find((info) => info.type === "page" && info.url.startsWith("http://duvovu.localhost/"));
    if (!target) throw new Error(`no page of the host among ${result.targetInfos.map((info) => info.url).join(", ")}`);
    const attached = await send("Target.attachToTarget", { targetId: target.targetId, flatten: true });
    return await use((method, params) => send(method, params, attached.result.sessionId));
  } finally {
    socket.close();
  }
}

const evaluateInPage = (expression) => withPageSession(async (send) =>
  (await send("Runtime.evaluate", { expression, returnByValue: true, awaitPromise: true })).result.result.value);
const shownStatus = () => evaluateInPage("document.querySelector('#status').textContent");

const count = (line) => logLines().filter((l) => l === line).length;
const statusText = (page) => page.locator("#status").textContent();
const statusShown = (page, text) => waitFor(`the status "${text}"`, async () => (await statusText(page).catch(() => "")) === text);
// Messages the page sent that reached the host's web view.
const pageMessages = () => logLines().filter((l) => l === `message from ${PAGE}`).length;

test("the page comes only from the host's resource handler, under the host's policy, its first status renders, and its messages are answered by id", async (t) => {
  const host = await openHost(t);
  const { page } = host;
  await waitFor("the first status", async () => (await statusText(page)) === "Not connected");

  // Every request of the page's origin was answered by the host; none went on.
  const lines = logLines();
  const served = lines.filter((l) => l.startsWith("served ")).map((l) => l.slice("served ".length));
  for (const file of ["index.html", "app.js", "native.js", "style.css", "theme.css"]) {
    assert.ok(served.includes(`http://duvovu.localhost/${file} 200`), `${file}: ${served.join(", ")}`);
  }
  assert.deepEqual(lines.filter((l) => l.startsWith("passed ")), []);
  assert.ok(lines.includes("setting AreDevToolsEnabled 0"));

  // An inline script is refused by the policy the host's header carries;
  // the page's own scripts ran.
  const inline = await step("the inline script's refusal", page.evaluate(() => new Promise((resolve) => {
    document.addEventListener("securitypolicyviolation", (e) => resolve({ blocked: e.violatedDirective, ran: window.__inlineRan === true }), { once: true });
    const script = document.createElement("script");
    script.textContent = "window.__inlineRan = true;";
    document.head.append(script);
  })));
  assert.deepEqual(inline, { blocked: "script-src-elem", ran: false });

  // The message path both ways: text the host cannot act on is refused by
  // its id with the shell's own words; a message that is not text (the page
  // host reads strings only) is never answered, while later calls are.
  const answered = (id) => logLines().filter((l) => l.startsWith(`post json {"id":${id},`));
  await step("the page's messages", page.evaluate(() => {
    window.chrome.webview.postMessage(JSON.stringify({ id: 901, cmd: "elsewhere" }));
    window.chrome.webview.postMessage({ id: 902, cmd: "bridge_call", args: { method: "status" } });
  }));
  await waitFor("the refusal", () => answered(901).length === 1);
  assert.deepEqual(answered(901), ['post json {"id":901,"ok":false,"payload":"Unknown Duvovu command"}']);
  const before = pageMessages();
  await waitFor("a later call of the page", () => pageMessages() > before + 1);
  assert.deepEqual(answered(902), []);
});

// The page suites' main flow (tests/harness/main-flow.cjs), with the Win32
// picker and the task dialogs answered as a person would.
describe("the main flow on the Windows host's page", () => {
  const users = path.join(process.env.WINEPREFIX, "drive_c", "users");
  const env = { patience: PATIENCE_MS };
  let host;
  let folder;
  before(async () => {
    const user = fs.readdirSync(users).find((u) => u !== "Public");
    const name = `Invoices ${process.pid}`;
    folder = path.join(users, user, name);
    fs.mkdirSync(folder, { recursive: true });
    fs.writeFileSync(path.join(folder, "march.csv"), "date,amount\n2025-03-01,12.50\n");
    fs.writeFileSync(path.join(folder, "notes.txt"), "Supplier notes\n");
    env.folder = { root: `C:\\users\\${user}\\${name}`, name };
    host = await startHost();
    env.page = host.page;
  });
  after(async () => {
    await host?.close();
    fs.rmSync(folder, { recursive: true, force: true });
  });
  env.chooseFolder = async () => {
    const picked = person("pick", "Choose a folder", env.folder.root);
    picked.catch(() => {});
    await env.page.click("#add-folder");
    assert.equal((await picked).code, 0, "no folder picker appeared");
  };
  env.confirmed = async (title, act) => {
    const pressed = person("press", title, "ok");
    pressed.catch(() => {});
    await act();
    assert.equal((await pressed).code, 0, `no confirmation "${title}" appeared`);
  };
  for (const step of MAIN_FLOW) test(step.name, () => step.run(env));
});

test("navigation to another origin is cancelled, window.open opens nothing, and a frame of another origin never reaches the gateway", async (t) => {
  const host = await openHost(t);
  const { page } = host;
  await statusShown(page, "Not connected");

  await step("the navigation to another origin", page.evaluate(() => {
    window.__stayed = true;
    location.href = "http://other.example/";
  }));
  await waitFor("the cancelled navigation", () => logLines().includes("navigation cancelled http://other.example/"));
  assert.deepEqual(await step("the page's address", page.evaluate(() => [location.href, window.__stayed])), [PAGE, true]);

  assert.equal(await step("window.open", page.evaluate(() => typeof window.open("http://other.example/popup"))), "object");
  await waitFor("the refused window", () => logLines().includes("new window refused http://other.example/popup"));
  const cdp = await step("a DevTools session on the browser", host.browser.newBrowserCDPSession());
  await waitFor("no window but the page's", async () => {
    const { targetInfos } = await step("DevTools Target.getTargets", cdp.send("Target.getTargets"));
    return targetInfos.filter((info) => info.type === "page" && info.openerId).length === 0;
  });

  // A sandboxed frame has an origin of its own. It has chrome.webview and
  // the page's IPC script, as WebView2 gives every frame, but its messages
  // are the frame's, not the web view's: the call is never answered.
  await step("the frame's making", page.evaluate(() => {
    const frame = document.createElement("iframe");
    frame.sandbox = "allow-scripts";
    frame.srcdoc = "<p>elsewhere</p>";
    document.body.append(frame);
  }));
  const frame = await waitFor("the frame", () => page.frames().find((f) => f !== page.mainFrame() && f.url() === "about:srcdoc"));
  const seen = await step("what the frame has", frame.evaluate(() => [origin, typeof window.chrome.webview.postMessage, typeof window.__DUVOVU_IPC__?.invoke]));
  assert.deepEqual(seen, ["null", "function", "function"]);
  await step("the frame's call", frame.evaluate(() => {
    window.__DUVOVU_IPC__.invoke("bridge_call", { method: "status" }).then(() => (window.__settled = "answered"), () => (window.__settled = "refused"));
  }));
  await waitFor("the frame's message", () => logLines().includes("frame message dropped from about:srcdoc"));
  // The page's own calls still go through after it, and the frame's is
  // still waiting.
  const before = pageMessages();
  await waitFor("a later call of the page", () => pageMessages() > before);
  assert.equal(await step("the frame's call's state", frame.evaluate(() => window.__settled ?? "waiting")), "waiting");
});

test("a renderer crash reloads the page once; an ended Chromium makes the web view again", async (t) => {
  const host = await openHost(t);
  await statusShown(host.page, "Not connected");

  const cdp = await step("a DevTools session on the page", host.page.context().newCDPSession(host.page));
  cdp.send("Page.crash").catch(() => {});
  await waitFor("the crash", () => logLines().includes("renderer exited"));
  await attach(host, 2);
  await statusShown(host.page, "Not connected");
  assert.equal(count("reload"), 1);

  const [first] = running(broker);
  end(first);
  await waitFor("the browser's end", () => logLines().includes("browser exited"));
  await waitFor("a new browser", () => running(broker).length === 1 && running(broker)[0] !== first);
  await attach(host, 3);
  await statusShown(host.page, "Not connected");
  assert.equal(logLines().filter((l) => l.startsWith("environment ")).length, 2, "one new environment");
});

test("a call the page waited for when its renderer crashed is answered as unfinished, and its late reply is dropped", async (t) => {
  const host = await openHost(t);
  await statusShown(host.page, "Not connected");
  const unfinished = () => logLines().filter((l) => l.startsWith("post json ") && l.endsWith(',"ok":false,"payload":"Duvovu could not finish this action."}'));

  // The picker stays open, its call waiting, while the page's process ends.
  await host.page.click("#add-folder");
  assert.equal((await person("find", "Choose a folder")).code, 0, "no folder picker appeared");
  const cdp = await step("a DevTools session on the page", host.page.context().newCDPSession(host.page));
  cdp.send("Page.crash").catch(() => {});
  await waitFor("the call answered as unfinished", () => unfinished().length === 1);
  const id = /"id":(\d+),/.exec(unfinished()[0])[1];

  // Cancelled now, the picker's reply has no call left to settle.
  assert.equal((await person("press", "Choose a folder", "cancel")).code, 0);
  await attach(host, 2);
  await statusShown(host.page, "Not connected");
  const before = pageMessages();
  await waitFor("a later call of the page", () => pageMessages() > before);
  assert.deepEqual(logLines().filter((l) => l.startsWith(`post json {"id":${id},`)), unfinished());
});

test("the window's size is the page's viewport; the hidden window's page is hidden and keeps polling, shown again it is visible", async (t) => {
  await openHost(t, { playwright: false });
  await waitFor("the page", () => count(`navigated ${PAGE}`) === 1);
  const visibility = () => evaluateInPage("document.visibilityState");
  await waitFor("the first status", async () => (await shownStatus()) === "Not connected");
  assert.equal(await visibility(), "visible");
  const viewport = () => evaluateInPage("[innerWidth, innerHeight].join('x')");
  assert.equal(await viewport(), "1040x790");
  // Made smaller than it may be, the window keeps its minimum.
  for (const [width, height, given] of [["800", "600", "800x600"], ["100", "100", "650x560"]]) {
    assert.equal((await person("size", width, height)).code, 0);
    await waitFor(`the viewport ${given}`, async () => (await viewport()) === given);
  }

  assert.equal((await person("close")).code, 0);
  await waitFor("the hidden window", async () => (await person("state")).stdout === "hidden");
  await waitFor("the hidden page", async () => (await visibility()) === "hidden");
  const hidden = pageMessages();
  await waitFor("two polls while hidden", () => pageMessages() >= hidden + 2);

  const second = await runWindows(HOST, []);
  assert.equal(second.code, 0);
  await waitFor("the shown page", async () => (await visibility()) === "visible");
  assert.equal((await person("state")).stdout, "shown");
});

// The session's end reaches the window inside the picker's own message loop:
// the host lets it end once its quit is over, and then ends itself.
test("the session's end while the folder picker is open lets the session end and ends the host", async (t) => {
  const host = await openHost(t);
  await statusShown(host.page, "Not connected");
  const found = person("find", "Choose a folder");
  found.catch(() => {});
  await host.page.click("#add-folder");
  assert.equal((await found).code, 0, "no folder picker appeared");
  assert.equal((await person("end-session")).code, 0, "the host held the session's end");
  assert.equal(await step("the host's end", host.exited), 0);
});

// The PNG's pixels as RGB: Chromium writes 8-bit RGB or RGBA, not interlaced.
function pixels(png) {
  const zlib = require("node:zlib");
  const width = png.readUInt32BE(16);
  const height = png.readUInt32BE(20);
  const channels = png[25] === 6 ? 4 : 3;
  const chunks = [];
  for (let at = 8; at < png.length;) {
    const size = png.readUInt32BE(at);
    if (png.toString("ascii", at + 4, at + 8) === "IDAT") chunks.push(png.subarray(at + 8, at + 8 + size));
    at += size + 12;
  }
  const raw = zlib.inflateSync(Buffer.concat(chunks));
  const stride = width * channels;
  const out = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; x++) {
      const value = raw[y * (stride + 1) + 1 + x];
      const left = x >= channels ? out[y * stride + x - channels] : 0;
      const up = y > 0 ? out[(y - 1) * stride + x] : 0;
      const corner = x >= channels && y > 0 ? out[(y - 1) * stride + x - channels] : 0;
      const paeth = () => {
        const p = left + up - corner;
        const [a, b, c] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - corner)];
        return a <= b && a <= c ? left : b <= c ? up : corner;
      };
      const predicted = [0, left, up, (left + up) >> 1, paeth()][filter];
      out[y * stride + x] = (value + predicted) & 0xff;
    }
  }
  const colours = new Map();
  for (let i = 0; i < out.length; i += channels) {
    const key = (out[i] << 16) | (out[i + 1] << 8) | out[i + 2];
    colours.set(key, (colours.get(key) ?? 0) + 1);
  }
  return { width, height, colours };
}

for (const theme of ["light", "dark"]) {
  test(`screenshot of the Windows host's page after the first status, ${theme} theme`, async (t) => {
    await setDarkApps(theme === "dark");
    t.after(() => setDarkApps(false));
    await openHost(t, { playwright: false });
    await waitFor("the page", () => count(`navigated ${PAGE}`) === 1);
    await waitFor("the first status", async () => (await shownStatus()) === "Not connected");
    await evaluateInPage("document.fonts.ready.then(() => true)");
    const png = await withPageSession(async (send) =>
      Buffer.from((await send("Page.captureScreenshot", { format: "png" })).result.data, "base64"));
    const out = SCREENSHOTS ?? path.join(os.tmpdir(), "duvovu-screenshots");
    fs.mkdirSync(out, { recursive: true });
    fs.writeFileSync(path.join(out, `windows-host-${theme}.png`), png);

    // The window's size, mostly the page's paper, and a page drawn on it.
    const { width, height, colours } = pixels(png);
    assert.deepEqual([width, height], [1040, 790]);
    const paper = theme === "dark" ? 0x09120f : 0xf6faf8;
    assert.ok((colours.get(paper) ?? 0) > (width * height) / 10, `too little of the ${theme} paper`);
    assert.ok(colours.size > 200, `only ${colours.size} colours: blank?`);
  });
}
