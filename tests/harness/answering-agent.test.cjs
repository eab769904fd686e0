"use strict";
// Documents the development agent never sends, from an agent that answers
// what the test says, rendered through the real gateway.

const { describe, test, before, after } = require("node:test");
const fs = require("node:fs");
const path = require("node:path");
const assert = require("node:assert/strict");
const { launch, scriptedInstall, startHarness, openPage, untilText, isHidden } = require("./harness.cjs");
const { VERSION } = require("../page/serve.cjs");

const CORVANTA = "https://corvanta.example.com";

let browser;
before(async () => {
  browser = await launch();
});
after(() => browser?.close());

// What the answering agent answers, given as {method: {result} | {error}}.
function answer(install, answers) {
  const script = { results: {}, errors: {} };
  for (const [method, reply] of Object.entries(answers)) {
    if ("error" in reply) script.errors[method] = reply.error;
    else script.results[method] = reply.result;
  }
  fs.writeFileSync(path.join(install, "script.json"), JSON.stringify(script));
}

describe("status documents out of the ordinary", () => {
  const install = scriptedInstall("answering-agent.cjs");
  let harness;
  before(async () => {
    harness = await startHarness({ installDir: install });
  });
  after(() => harness?.stop());

  // Each case: what the agent answers to "status", then what the page shows.
  const cases = [
    {
      name: "connected, with an error, and the agent's own idea of the host members",
      status: {
        result: {
          connected: true,
          error: "Corvanta asked this computer to sign in again.",
          mode: "office",
          version: "9.9.9",
          startup: true,
          packaged: false,
          paused: false,
          connection: { name: "Front desk PC", url: CORVANTA, scope: "business", serverName: "", deviceId: "d1" },
          selectedFolders: [],
          sources: [],
          runtimeRequests: [],
          activity: [],
        },
      },
      text: {
        "#status": "Needs attention",
        "#error": "Corvanta asked this computer to sign in again.",
        "#app-title": "Corvanta Duvovu",
        "#build-label": `Personal · v${VERSION}`,
        "#server": `this business · ${CORVANTA}`,
      },
      shown: ["#connected", "#error", "#startup"],
      hidden: ["#pair-form"],
      startup: { checked: false, enabled: true },
    },
    {
      name: "the agent refuses the status",
      status: { error: "Duvovu storage cannot be read. Restart Duvovu." },
      text: { "#status": "Needs attention", "#error": "Duvovu storage cannot be read. Restart Duvovu.", "#sources": "" },
      shown: ["#error"],
      hidden: [],
    },
    {
      name: "the agent's status is not an object",
      status: { result: [{ connected: true }] },
      text: { "#status": "Needs attention", "#error": "Invalid agent response" },
      shown: ["#error"],
      hidden: [],
    },
  ];

  for (const c of cases) {
    test(c.name, async () => {
      answer(install, { status: c.status });
      const page = await openPage(browser, harness);
      for (const [selector, expected] of Object.entries(c.text)) await untilText(page, selector, expected);
      for (const selector of c.shown) assert.equal(await isHidden(page, selector), false, selector);
      for (const selector of c.hidden) assert.equal(await isHidden(page, selector), true, selector);
      if (c.startup) {
        assert.equal(await page.isChecked("#startup"), c.startup.checked);
        assert.equal(await page.isEnabled("#startup"), c.startup.enabled);
      }
      assert.deepEqual(page.problems, []);
      await page.context().close();
    });
  }
});

test("an agent that refuses to start leaves its reason on the page", async () => {
  const install = scriptedInstall("answering-agent.cjs");
  answer(install, { initialize: { error: "This storage belongs to a newer Duvovu." } });
  const harness = await startHarness({ installDir: install });
  const page = await openPage(browser, harness);
  await untilText(page, "#error", "This storage belongs to a newer Duvovu.");
  await untilText(page, "#status", "Needs attention");
  assert.equal(await page.isEnabled("#add-folder"), false);
  await page.context().close();
  assert.deepEqual(await harness.stop(), { code: 0, signal: null });
});
