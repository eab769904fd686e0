"use strict";
// The page end to end: the embedded files, the real gateway and the
// development agent, as a person uses them.

const { describe, test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { POLICY } = require("../page/serve.cjs");
const {
  launch, temporaryDirectory, startHarness, openPage, untilText, screenshot,
} = require("./harness.cjs");
const { MAIN_FLOW, CORVANTA } = require("./main-flow.cjs");

const FOREIGN = "Only the installed Duvovu window can perform this operation";
const AUTOSTART_ENTRY = "autostart/com.quenrich.corvanta.bridge.desktop";

let browser;
before(async () => {
  browser = await launch();
});
after(() => browser?.close());

// Records policy violations from the first moment of the document.
const recordViolations = () => {
  window.__violations = [];
  document.addEventListener("securitypolicyviolation", (event) => {
    window.__violations.push(`${event.effectiveDirective} ${event.blockedURI}`);
  });
};

async function pair(page, name) {
  await page.fill("#url", CORVANTA);
  await page.fill("#code", "CORV-B123-4567");
  await page.fill("#name", name);
  await page.click("#pair-form button[type=submit]");
  await untilText(page, "#status", "Connected");
}

describe("connecting this computer and sharing a folder", () => {
  let harness;
  let page;
  const folder = temporaryDirectory("chosen");
  const served = [];
  fs.writeFileSync(path.join(folder, "march.csv"), "date,amount\n2025-03-01,12.50\n");
  fs.writeFileSync(path.join(folder, "notes.txt"), "Supplier notes\n");

  before(async () => {
    harness = await startHarness({ pick: folder });
    page = await openPage(browser, harness, {
      beforeLoad: async (context) => {
        await context.addInitScript(recordViolations);
        context.on("response", (response) => served.push(`${new URL(response.url()).pathname} ${response.status()}`));
      },
    });
  });
  after(async () => {
    await page?.context().close();
    assert.deepEqual(await harness?.stop(), { code: 0, signal: null });
  });

  // The main flow, as the Windows host's page goes through it too.
  const env = {
    patience: 30000,
    folder: { root: fs.realpathSync(folder), name: path.basename(fs.realpathSync(folder)) },
    chooseFolder: () => page.click("#add-folder"),
    // The harness answers every confirmation with OK.
    confirmed: (title, act) => act(),
  };
  const [firstStatus, ...later] = MAIN_FLOW;
  test(firstStatus.name, async () => {
    env.page = page;
    await firstStatus.run(env);
  });

  test("the page was served under the policy, with nothing refused", async () => {
    assert.match(harness.url, /^http:\/\/duvovu\.localhost:\d+\/index\.html$/);
    assert.equal(page.response.headers()["content-security-policy"], POLICY);
    assert.deepEqual(served.filter((r) => r !== "/favicon.ico 404").sort(), [
      "/app.js 200", "/body.woff2 200", "/corvanta-mark.png 200", "/heading.woff2 200",
      "/index.html 200", "/native.js 200", "/style.css 200", "/theme.css 200",
    ]);
    assert.deepEqual(await page.evaluate(() => window.__violations), []);
    assert.deepEqual(page.problems, []);
    await screenshot(page, "harness-first-status.png");
  });

  for (const step of later) test(step.name, () => step.run(env));
});

describe("changing one's mind, and starting at sign-in", () => {
  let harness;
  let page;
  before(async () => {
    harness = await startHarness({ dialogs: "cancel" });
    page = await openPage(browser, harness);
    await untilText(page, "#status", "Not connected");
  });
  after(async () => {
    await page?.context().close();
    await harness?.stop();
  });

  test("disconnecting, then cancelling the confirmation, keeps the connection", async () => {
    await pair(page, "Studio laptop");
    await page.click("#disconnect");
    await page.waitForFunction(() => !document.querySelector("#disconnect").disabled);
    await untilText(page, "#status", "Connected");
    // Not just the page: a fresh one asks the agent again.
    await page.reload();
    await untilText(page, "#computer", "Studio laptop");
    await untilText(page, "#status", "Connected");
  });

  test("the start-at-sign-in checkbox writes and removes the autostart entry", async () => {
    const entry = path.join(harness.configHome, AUTOSTART_ENTRY);
    assert.equal(fs.existsSync(entry), false);

    await page.check("#startup");
    await page.waitForFunction(() => !document.querySelector("#startup").disabled);
    assert.equal(await page.isChecked("#startup"), true);
    const written = fs.readFileSync(entry, "utf8");
    assert.match(written, /^Exec=".*\/duvovu-page-harness" --background$/m);
    assert.match(written, /^Name=Corvanta Duvovu$/m);

    await page.uncheck("#startup");
    await page.waitForFunction(() => !document.querySelector("#startup").disabled);
    assert.equal(await page.isChecked("#startup"), false);
    assert.equal(fs.existsSync(entry), false);
  });

  test("a page from another origin is refused", async () => {
    const foreign = await openPage(browser, harness, { url: harness.foreignUrl });
    await untilText(foreign, "#error", FOREIGN);
    await untilText(foreign, "#status", "Needs attention");
    assert.equal(await foreign.isEnabled("#add-folder"), false);
    await foreign.context().close();
  });
});
