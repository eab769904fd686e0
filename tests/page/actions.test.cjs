"use strict";
// The bridge object, the one-action-at-a-time wrapper, user actions and polling.

const { test } = require("node:test");
const assert = require("node:assert/strict");
const {
  HOST_MEMBERS, pageSuite, setReply, queueReply, release, calls, heldCount, poll, settled, text, isHidden,
  enabledButtons, statusDoc,
} = require("./support.cjs");
const { VERSION } = require("./serve.cjs");

const suite = pageSuite();

const NOT_FINISHED = "Duvovu could not finish this action.";
const TRY_AGAIN = "Duvovu could not finish this action. Try again.";
const folder = { id: "src-1", name: "Ledgers", root: "D:\\Ledgers", paused: false, observed: { files: [] } };
const chosen = { id: "sel-1", name: "Invoices", root: "C:\\Invoices" };
const folderLine = (page) => page.locator("#folder-feedback").evaluate((n) => [n.textContent, n.className]);

test("the bridge object is frozen and holds exactly the nineteen methods", async () => {
  const page = await suite.open({ status: statusDoc() });
  const shape = await page.evaluate(() => {
    const names = Object.keys(window.bridge).sort();
    window.bridge.status = null;
    window.bridge.extra = () => 1;
    const replaced = (() => {
      try {
        window.bridge = {};
      } catch {
        // strict-mode assignment to a read-only global
      }
      return typeof window.bridge.pair;
    })();
    return { names, frozen: Object.isFrozen(window.bridge), status: typeof window.bridge.status, extra: "extra" in window.bridge, replaced };
  });
  assert.deepEqual(shape.names, [
    "browserDevice", "browserProfileStart", "browserProfiles", "browserQueue", "browserReceipt", "browserRevoke",
    "cadrelConfigure", "cadrelPause", "chooseFolder", "disconnect", "officeUpdateSettings", "pair", "pause",
    "refresh", "runtimeConsent", "source", "startup", "status", "update",
  ]);
  assert.equal(shape.frozen, true);
  assert.equal(shape.status, "function");
  assert.equal(shape.extra, false);
  assert.equal(shape.replaced, "function");
  await page.context().close();
});

test("call turns every rejection into an error answer and never throws", async () => {
  const page = await suite.open({ status: statusDoc() });
  await queueReply(page, "refresh",
    { reject: "Duvovu is checking for an update. Please try again shortly." },
    { reject: { code: 5 } },
    { resolve: { anything: [1, 2] } });
  const answers = await page.evaluate(async () => [
    await window.bridge.refresh(),
    await window.bridge.refresh(),
    await window.bridge.refresh(),
  ]);
  assert.deepEqual(answers, [
    { error: "Duvovu is checking for an update. Please try again shortly." },
    { error: NOT_FINISHED },
    { anything: [1, 2] },
  ]);
  // Values travel as { method, value }, null when a method takes none.
  await page.evaluate(() => window.bridge.pause(true));
  assert.deepEqual((await calls(page)).slice(-4).map((c) => [c.method, c.value]), [
    ["refresh", null], ["refresh", null], ["refresh", null], ["pause", true],
  ]);
  // Without the shell's IPC object at all, a call still answers.
  const missing = await page.evaluate(async () => {
    delete window.__DUVOVU_IPC__;
    return window.bridge.status();
  });
  assert.deepEqual(missing, { error: NOT_FINISHED });
  await page.context().close();
});

test("everything is disabled until the first status arrives", async () => {
  const page = await suite.open();
  assert.equal(await heldCount(page), 1);
  assert.deepEqual(await enabledButtons(page), []);
  assert.equal(await page.locator("#startup").isDisabled(), true);
  assert.equal(await text(page, "#status"), "Not connected");
  assert.equal(await text(page, "#build-label"), `Windows & macOS · v${VERSION}`);
  await release(page, "status", { resolve: statusDoc() });
  await settled(page);
  assert.equal(await page.locator("#add-folder").isDisabled(), false);
  await page.context().close();
});

test("while an action waits, clicks are dropped and polls are skipped", async () => {
  const page = await suite.open({ status: statusDoc() });
  await setReply(page, "refresh", { hold: true });
  await page.click("#refresh");
  assert.deepEqual(await enabledButtons(page), []);
  await page.locator("#refresh").evaluate((n) => n.click()); // a click that slips past the disabled state
  await page.locator("#update").evaluate((n) => n.click());
  const statusCalls = (await calls(page, "status")).length;
  await poll(page);
  assert.equal((await calls(page, "status")).length, statusCalls, "poll skipped while busy");
  assert.deepEqual((await calls(page)).filter((c) => c.method !== "status").map((c) => c.method), ["refresh"]);

  await release(page, "refresh", { resolve: statusDoc({ paused: true }) });
  await settled(page);
  assert.equal(await text(page, "#status"), "Sharing paused");
  assert.equal(await page.locator("#refresh").isDisabled(), false);
  await poll(page);
  assert.equal((await calls(page, "status")).length, statusCalls + 1, "polling resumes");
  await page.context().close();
});

// Until the agent answers the host, a status says it is starting; the page
// asks again every half second until another answer comes, then falls back to
// its regular ticks. `steps` are [ms to move on, status calls made so far].
const STARTING_DOC = { error: "Duvovu is starting. If it does not connect, restart the app.", ...HOST_MEMBERS };
const RETRY_MS = 500;

async function startingPage() {
  const page = await suite.open();
  await release(page, "status", { resolve: STARTING_DOC });
  await settled(page);
  return page;
}

async function statusCallsAfter(page, ms) {
  await page.clock.runFor(ms);
  await settled(page);
  return (await calls(page, "status")).length;
}

test("a status saying the agent is starting is asked again after half a second, until it connects", async () => {
  const page = await startingPage();
  await queueReply(page, "status", { resolve: STARTING_DOC });
  await setReply(page, "status", { resolve: statusDoc() });
  assert.equal(await statusCallsAfter(page, RETRY_MS), 2);
  assert.equal(await text(page, "#status"), "Needs attention");
  assert.equal(await statusCallsAfter(page, RETRY_MS), 3);
  assert.equal(await text(page, "#status"), "Connected", "connected one second after load");
  assert.equal(await isHidden(page, "#error"), true);
  // Back to the regular ticks, four seconds apart from load.
  const counts = [];
  for (let elapsed = 1000; elapsed < 9000; elapsed += RETRY_MS) {
    counts.push(await statusCallsAfter(page, RETRY_MS));
  }
  assert.deepEqual(counts, [3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5]);
  await page.context().close();
});

test("while the agent stays starting, one status call at a time, every half second", async () => {
  const page = await startingPage();
  await setReply(page, "status", { hold: true });
  assert.equal(await statusCallsAfter(page, RETRY_MS), 2);
  // The regular tick falls due while the retry waits: that call serves both.
  assert.equal(await statusCallsAfter(page, 2 * 4000), 2);
  assert.equal(await heldCount(page), 1);
  await setReply(page, "status", { resolve: STARTING_DOC });
  await release(page, "status", { resolve: STARTING_DOC });
  await settled(page);
  // Past the ticks at 12 s and 16 s after load, still one call per half second.
  const counts = [];
  for (let step = 1; step <= 16; step += 1) {
    counts.push(await statusCallsAfter(page, RETRY_MS));
  }
  assert.deepEqual(counts, counts.map((_, index) => 3 + index));
  assert.equal(await text(page, "#error"), STARTING_DOC.error);
  // Any other answer ends the retries, an error that is not the starting one too.
  await setReply(page, "status", { resolve: { error: "Duvovu agent stopped", ...HOST_MEMBERS } });
  const after = await statusCallsAfter(page, RETRY_MS);
  assert.equal(await statusCallsAfter(page, 2500), after);
  assert.equal(await statusCallsAfter(page, RETRY_MS), after + 1, "the tick 20 s after load");
  await page.context().close();
});

test("user actions send their method and value", async () => {
  const doc = statusDoc({
    paused: true,
    selectedFolders: [chosen],
    sources: [folder],
    runtimeRequests: [{ id: "rq-1", digest: "dg-1", sourceId: "src-1", scope: "folder", approved: false, maxAgeMs: 1000 }],
    cadrel: { configured: true, paused: false },
  });
  const page = await suite.open({ status: doc });
  for (const method of ["source", "pause", "disconnect", "refresh", "startup", "update", "runtimeConsent", "chooseFolder", "cadrelPause"]) {
    await setReply(page, method, { resolve: doc });
  }
  const clicks = [
    ["#sources .source:nth-child(1) button:has-text('Share with Harbour Bakery')", "source", { id: "sel-1", action: "share", deviceId: "device-7f3a" }],
    ["#sources .source:nth-child(1) button:has-text('Remove folder')", "source", { id: "sel-1", action: "remove" }],
    ["#sources .source:nth-child(2) button:has-text('Pause folder')", "source", { id: "src-1", action: "pause", paused: true }],
    ["#sources .source:nth-child(2) button:has-text('Remove folder')", "source", { id: "src-1", action: "remove" }],
    ["#runtime-list button", "runtimeConsent", { id: "rq-1", digest: "dg-1", approved: true }],
    ["#pause", "pause", false],
    ["#disconnect", "disconnect", null],
    ["#refresh", "refresh", null],
    ["#startup", "startup", true],
    ["#update", "update", null],
    ["#add-folder", "chooseFolder", null],
    ["#cadrel-pause", "cadrelPause", true],
  ];
  for (const [selector, method, value] of clicks) {
    await page.click(selector);
    await settled(page);
    const last = (await calls(page)).at(-1);
    assert.deepEqual(last, { method, value }, selector);
  }
  await page.context().close();
});

test("folder actions report to the folder feedback line", async () => {
  const doc = statusDoc({ sources: [folder] });
  const page = await suite.open({ status: doc });

  await setReply(page, "chooseFolder", { hold: true });
  await page.click("#add-folder");
  assert.deepEqual(await folderLine(page), ["Waiting for your folder choice…", "hint"]);
  await release(page, "chooseFolder", { resolve: { ...doc, folderPickerCancelled: true } });
  await settled(page);
  assert.deepEqual(await folderLine(page), ["No folder selected.", "hint"]);

  // A failed folder action shows its error in the feedback line, not the banner.
  await setReply(page, "source", { reject: "Unknown folder" });
  await page.click("#sources button:has-text('Pause folder')");
  await settled(page);
  assert.deepEqual(await folderLine(page), ["Unknown folder", "error"]);
  assert.equal(await isHidden(page, "#error"), true);

  // An answer with its own error and `connected` is a document: rendered, banner.
  await setReply(page, "source", { resolve: { ...doc, error: "The last scan failed." } });
  await page.click("#sources button:has-text('Pause folder')");
  await settled(page);
  assert.deepEqual(await folderLine(page), ["", "hint"]);
  assert.equal(await text(page, "#error"), "The last scan failed.");

  // A render that throws is reported where the action reports.
  await setReply(page, "chooseFolder", { resolve: { connected: true } });
  await page.click("#add-folder");
  await settled(page);
  assert.deepEqual(await folderLine(page), [TRY_AGAIN, "error"]);

  // The connection dropping clears the line.
  await poll(page, statusDoc({ connected: false }));
  assert.deepEqual(await folderLine(page), ["", "hint"]);
  await page.context().close();
});

test("failures of other actions go to the error banner", async () => {
  const page = await suite.open({ status: statusDoc() });
  const outcomes = [
    [{ reject: "Cannot change the startup setting" }, "Cannot change the startup setting"],
    [{ reject: { unexpected: true } }, NOT_FINISHED],
    [{ resolve: { error: "Duvovu is checking for an update. Please try again shortly.", ...HOST_MEMBERS } }, "Duvovu is checking for an update. Please try again shortly."],
    [{ resolve: { connected: true, activity: [] } }, TRY_AGAIN],
  ];
  for (const [reply, shown] of outcomes) {
    await setReply(page, "update", reply);
    await page.click("#update");
    await settled(page);
    assert.equal(await text(page, "#error"), shown);
    assert.equal(await isHidden(page, "#error"), false);
    assert.deepEqual(await folderLine(page), ["", "hint"]);
    // Not re-rendered: the badge still reflects the last good document.
    assert.equal(await text(page, "#status"), "Connected");
  }
  await page.context().close();
});

test("a poll that cannot be rendered says Duvovu is starting, and the page recovers", async () => {
  const page = await suite.open({ status: statusDoc() });
  for (const broken of [{ connected: false }, null]) {
    await poll(page, broken);
    assert.equal(await text(page, "#error"), "Duvovu is starting.");
  }
  // An action taken right then still runs, and so do later polls.
  await setReply(page, "chooseFolder", { resolve: statusDoc({ paused: true }) });
  await page.click("#add-folder");
  await settled(page);
  assert.equal(await text(page, "#status"), "Sharing paused");
  await poll(page, statusDoc());
  assert.equal(await text(page, "#status"), "Connected");
  await page.context().close();
});

test("the pair form sends its fields and empties the code field at once", async () => {
  const page = await suite.open({ status: statusDoc({ connected: false, connection: undefined }) });
  await page.evaluate(() => {
    window.notReloaded = true;
  });
  for (const reply of [{ hold: true }, { reject: "The connection code is not valid." }]) {
    await setReply(page, "pair", reply);
    await page.fill("#url", "https://bakery.corvanta.example");
    await page.fill("#code", "CODE-4471");
    await page.fill("#name", "Till 2");
    await page.click("#pair-form button[type=submit]");
    assert.equal(await page.inputValue("#code"), "");
    if (reply.hold) {
      await release(page, "pair", { resolve: statusDoc() });
      await settled(page);
      assert.equal(await isHidden(page, "#pair-form"), true);
      await poll(page, statusDoc({ connected: false, connection: undefined }));
    } else {
      await settled(page);
      assert.equal(await text(page, "#error"), "The connection code is not valid.");
    }
  }
  assert.deepEqual((await calls(page, "pair")).map((c) => c.value), Array(2).fill({
    url: "https://bakery.corvanta.example", code: "CODE-4471", name: "Till 2",
  }));
  assert.equal(await page.evaluate(() => window.notReloaded), true);
  await page.context().close();
});

// A double click whose first click redraws the row: the second click lands on
// whatever is now under the pointer and must not act. Moving the pointer and
// waiting half a second makes that control usable again.
const doubleClicks = [
  {
    control: "Share with …",
    doc: statusDoc({ selectedFolders: [chosen], sources: [] }),
    selector: "button:has-text('Share with Harbour Bakery')",
    after: statusDoc({ sources: [{ ...folder, id: "sel-1", name: "Invoices" }] }),
    first: { id: "sel-1", action: "share", deviceId: "device-7f3a" },
    shown: "Invoices",
  },
  {
    control: "Pause folder",
    doc: statusDoc({ sources: [folder] }),
    selector: "button:has-text('Pause folder')",
    after: statusDoc({ sources: [{ ...folder, paused: true }] }),
    first: { id: "src-1", action: "pause", paused: true },
    shown: "Ledgers",
  },
];

for (const c of doubleClicks) {
  test(`a double click on "${c.control}" acts once`, async () => {
    const page = await suite.open({ status: c.doc });
    const box = await page.locator(c.selector).boundingBox();
    const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
    await setReply(page, "source", { hold: true });
    await page.mouse.click(x, y);
    await setReply(page, "status", { resolve: c.after });
    await release(page, "source", { resolve: c.after });
    await settled(page);
    const under = await page.evaluate(([px, py]) => document.elementFromPoint(px, py).closest("button:enabled")?.textContent, [x, y]);
    assert.ok(under, "an enabled button is under the pointer");
    await page.mouse.click(x, y);
    await settled(page);
    assert.deepEqual((await calls(page, "source")).map((call) => call.value), [c.first]);
    assert.equal(await heldCount(page), 0);
    const rows = await page.evaluate(() => Array.from(document.querySelectorAll("#sources .source"), (row) => row.innerText));
    assert.equal(rows.length, 1);
    assert.match(rows[0], new RegExp(`^${c.shown}\\n`));

    // Later, after the pointer has moved, the control under it works again.
    await page.clock.runFor(600);
    await page.mouse.move(x + 40, y + 40);
    await setReply(page, "source", { resolve: c.after });
    await page.mouse.click(x, y);
    await settled(page);
    assert.equal((await calls(page, "source")).length, 2);
    await page.context().close();
  });
}
