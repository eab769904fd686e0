"use strict";
// The page end to end: the embedded files, the real gateway and the
// development agent, as a person uses them.

const { describe, test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { POLICY, VERSION } = require("../page/serve.cjs");
const {
  launch, temporaryDirectory, startHarness, openPage, untilText, isHidden, texts, screenshot,
} = require("./harness.cjs");

const CORVANTA = "https://corvanta.example.com";
const BUSINESS = "Lindqvist & Co. Accounting";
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

  test("the page loads under the policy and shows the first status", async () => {
    assert.match(harness.url, /^http:\/\/duvovu\.localhost:\d+\/index\.html$/);
    assert.equal(page.response.headers()["content-security-policy"], POLICY);
    await untilText(page, "#status", "Not connected");
    assert.equal(await isHidden(page, "#pair-form"), false);
    assert.equal(await isHidden(page, "#connected"), true);
    assert.equal(await isHidden(page, "#error"), true);
    await untilText(page, "#build-label", `Personal · v${VERSION}`);
    await untilText(page, "#update-message", "Automatic updates will be available with a signed release.");
    await untilText(page, "#sources", "No folders shared yet.");
    assert.equal(await page.isEnabled("#add-folder"), true);
    assert.equal(await page.isEnabled("#startup"), true);
    const fonts = await page.evaluate(async () => {
      await document.fonts.ready;
      return Array.from(document.fonts, (face) => `${face.family} ${face.status}`).sort();
    });
    assert.deepEqual(fonts, ["Manrope loaded", "Plex loaded"]);
    assert.deepEqual(served.filter((r) => r !== "/favicon.ico 404").sort(), [
      "/app.js 200", "/body.woff2 200", "/corvanta-mark.png 200", "/heading.woff2 200",
      "/index.html 200", "/native.js 200", "/style.css 200", "/theme.css 200",
    ]);
    assert.deepEqual(await page.evaluate(() => window.__violations), []);
    assert.deepEqual(page.problems, []);
    await screenshot(page, "harness-first-status.png");
  });

  test("pairing with a business code connects", async () => {
    await pair(page, "Front desk PC");
    assert.equal(await page.inputValue("#code"), "");
    assert.equal(await isHidden(page, "#pair-form"), true);
    assert.equal(await isHidden(page, "#connected"), false);
    await untilText(page, "#computer", "Front desk PC");
    await untilText(page, "#server", `${BUSINESS} · ${CORVANTA}`);
    await untilText(page, "#folder-size-limit", "Up to 10 MiB per file on this connection.");
    assert.equal(await isHidden(page, "#error"), true);
  });

  test("a chosen folder is listed, then shared and scanned", async () => {
    const root = fs.realpathSync(folder);
    await page.click("#add-folder");
    await untilText(page, "#sources .source strong", path.basename(root));
    assert.deepEqual(await texts(page, "#sources .source small"), [root, "Only on this computer"]);
    assert.equal(await page.textContent("#folder-feedback"), "");

    await page.click(`#sources button:text-is("Share with ${BUSINESS}")`);
    await untilText(page, "#sources .source small:last-of-type", "2 available files · 0 skipped");
    assert.deepEqual(await texts(page, "#sources .source strong"), [path.basename(root)]);
  });

  test("a runtime's folder request, approved and confirmed, is allowed", async () => {
    // The simulated service raises it a few seconds after sharing; polls bring it in.
    const row = page.locator("#runtime-list .source", { hasText: "Month-end Close Assistant" });
    await row.locator('button:text-is("Approve this folder")').waitFor({ timeout: 30000 });
    assert.match(await row.textContent(), /Whole folder: .*Awaiting your consent/s);
    await row.locator("button").click();
    await row.locator('button:text-is("Remove runtime access")').waitFor();
    assert.match(await row.textContent(), /Runtime access allowed/);
  });

  test("disconnecting, confirmed, ends the connection", async () => {
    await page.click("#disconnect");
    await untilText(page, "#status", "Not connected");
    assert.equal(await isHidden(page, "#pair-form"), false);
    // The agent forgets the folders it shared.
    await untilText(page, "#sources", "No folders shared yet.");
  });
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
