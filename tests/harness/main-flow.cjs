"use strict";
// The page's main flow with the development agent, as a person goes through
// it: the first status, pairing, a folder chosen and shared, a runtime's
// request approved, disconnecting. The same steps run against the page
// harness (the real gateway on Linux, development-agent.test.cjs) and
// against the Windows host's page in the WebView2 test runtime
// (tests/windows/windows-page.test.cjs); what differs is in `env`:
//
//   env.page                 the page, in Playwright
//   env.folder               { root, name }: the folder the picker gives, as the page shows it
//   env.chooseFolder()       clicks "Choose a folder" and answers the picker with env.folder
//   env.confirmed(title, act)  runs `act`, which opens the confirmation titled `title`, and says OK
//   env.patience             how long a step may wait for the page (ms)
//
// The steps depend on each other: run them in order, on one page.
const assert = require("node:assert/strict");

const CORVANTA = "https://corvanta.example.com";
const BUSINESS = "Lindqvist & Co. Accounting";
const VERSION = require("../page/serve.cjs").VERSION;

// Waits for `selector` to read `expected`; on time-out the assertion shows
// what it read instead.
async function untilText(env, selector, expected) {
  const read = () => env.page.evaluate((s) => document.querySelector(s)?.textContent, selector);
  await env.page
    .waitForFunction(([s, t]) => document.querySelector(s)?.textContent === t, [selector, expected], { timeout: env.patience })
    .catch(() => {});
  assert.equal(await read(), expected, selector);
}

const isHidden = (page, selector) => page.evaluate((s) => document.querySelector(s).closest("[hidden]") !== null, selector);
const texts = (page, selector) => page.evaluate((s) => Array.from(document.querySelectorAll(s), (n) => n.textContent), selector);

const MAIN_FLOW = [
  {
    name: "the first status: not connected, the pair form shown, the fonts loaded",
    run: async (env) => {
      const { page } = env;
      await untilText(env, "#status", "Not connected");
      assert.equal(await isHidden(page, "#pair-form"), false);
      assert.equal(await isHidden(page, "#connected"), true);
      assert.equal(await isHidden(page, "#error"), true);
      await untilText(env, "#build-label", `Personal · v${VERSION}`);
      await untilText(env, "#update-message", "Automatic updates will be available with a signed release.");
      await untilText(env, "#sources", "No folders shared yet.");
      assert.equal(await page.isEnabled("#add-folder"), true);
      assert.equal(await page.isEnabled("#startup"), true);
      const fonts = await page.evaluate(async () => {
        await document.fonts.ready;
        return Array.from(document.fonts, (face) => `${face.family} ${face.status}`).sort();
      });
      assert.deepEqual(fonts, ["Manrope loaded", "Plex loaded"]);
    },
  },
  {
    name: "pairing with a business code connects",
    run: async (env) => {
      const { page } = env;
      await page.fill("#url", CORVANTA);
      await page.fill("#code", "CORV-B123-4567");
      await page.fill("#name", "Front desk PC");
      await page.click("#pair-form button[type=submit]");
      await untilText(env, "#status", "Connected");
      assert.equal(await page.inputValue("#code"), "");
      assert.equal(await isHidden(page, "#pair-form"), true);
      assert.equal(await isHidden(page, "#connected"), false);
      await untilText(env, "#computer", "Front desk PC");
      await untilText(env, "#server", `${BUSINESS} · ${CORVANTA}`);
      await untilText(env, "#folder-size-limit", "Up to 10 MiB per file on this connection.");
      assert.equal(await isHidden(page, "#error"), true);
    },
  },
  {
    name: "a chosen folder is listed, then shared and scanned",
    run: async (env) => {
      const { page } = env;
      await env.chooseFolder();
      await untilText(env, "#sources .source strong", env.folder.name);
      assert.deepEqual(await texts(page, "#sources .source small"), [env.folder.root, "Only on this computer"]);
      assert.equal(await page.textContent("#folder-feedback"), "");

      await page.click(`#sources button:text-is("Share with ${BUSINESS}")`);
      await untilText(env, "#sources .source small:last-of-type", "2 available files · 0 skipped");
      assert.deepEqual(await texts(page, "#sources .source strong"), [env.folder.name]);
    },
  },
  {
    name: "a runtime's folder request, approved and confirmed, is allowed",
    run: async (env) => {
      // The simulated service raises it a few seconds after sharing; polls bring it in.
      const row = env.page.locator("#runtime-list .source", { hasText: "Month-end Close Assistant" });
      await row.locator('button:text-is("Approve this folder")').waitFor({ timeout: env.patience });
      assert.match(await row.textContent(), /Whole folder: .*Awaiting your consent/s);
      await env.confirmed("Allow runtime folder access", () => row.locator("button").click());
      await row.locator('button:text-is("Remove runtime access")').waitFor({ timeout: env.patience });
      assert.match(await row.textContent(), /Runtime access allowed/);
    },
  },
  {
    name: "disconnecting, confirmed, ends the connection",
    run: async (env) => {
      await env.confirmed("Disconnect this computer", () => env.page.click("#disconnect"));
      await untilText(env, "#status", "Not connected");
      assert.equal(await isHidden(env.page, "#pair-form"), false);
      // The agent forgets the folders it shared.
      await untilText(env, "#sources", "No folders shared yet.");
    },
  },
];

module.exports = { MAIN_FLOW, CORVANTA, BUSINESS };
