"use strict";
// The accounting connector panel.

const { test } = require("node:test");
const assert = require("node:assert/strict");
const { START, HOST_MEMBERS, pageSuite, setReply, calls, settled, text, localTime, statusDoc } = require("./support.cjs");

const suite = pageSuite();

const panel = (page) => page.evaluate(() => ["cadrel-writes", "cadrel-status", "cadrel-company", "cadrel-sync", "cadrel-pause"]
  .map((id) => document.getElementById(id).textContent));
const enabled = (page) => page.evaluate(() => ({
  pause: !document.getElementById("cadrel-pause").disabled,
  save: !document.getElementById("cadrel-save").disabled,
}));

test("panel texts and buttons follow the connector state", async () => {
  const verified = {
    configured: true,
    companyVerified: true,
    writesEnabled: true,
    mode: "simulator",
    code: "ready",
    company: { name: "Harbour Bakery Ltd", guid: "6f1c-22ab" },
    tenantId: "tenant-19",
    lastSync: START - 5000,
    paused: true,
  };
  const cases = [
    {
      doc: statusDoc(),
      panel: ["Writes disabled", "No accounting connector configured.", "", "Last successful accounting sync: Never. ", "Pause future posting"],
      enabled: { pause: false, save: true },
    },
    {
      doc: { error: "Duvovu is starting. If it does not connect, restart the app.", ...HOST_MEMBERS },
      panel: ["Writes disabled", "No accounting connector configured.", "", "Last successful accounting sync: Never. ", "Pause future posting"],
      enabled: { pause: false, save: false },
    },
    {
      doc: statusDoc({ connected: false, cadrel: { configured: true, companyVerified: false, code: "live_disabled" } }),
      panel: ["Writes disabled", "Live Tally access disabled.", "", "Last successful accounting sync: Never. ", "Pause future posting"],
      enabled: { pause: true, save: false },
    },
    {
      doc: statusDoc({ cadrel: verified }),
      panel: async (page) => [
        "Simulator writes enabled",
        "Accounting company verified.",
        "Intended company: Harbour Bakery Ltd · 6f1c-22ab · Tenant: tenant-19",
        `Last successful accounting sync: ${await localTime(page, START - 5000)}. Future posting paused.`,
        "Resume future posting",
      ],
      enabled: { pause: true, save: true },
    },
    {
      doc: statusDoc({ cadrel: { configured: true, writesEnabled: true, mode: "tally", code: "company_mismatch" } }),
      panel: ["Approved posting enabled", "Tally is not ready. Check the intended company and connection.", "", "Last successful accounting sync: Never. ", "Pause future posting"],
      enabled: { pause: true, save: true },
    },
  ];
  for (const c of cases) {
    const page = await suite.open({ status: c.doc });
    const expected = typeof c.panel === "function" ? await c.panel(page) : c.panel;
    assert.deepEqual(await panel(page), expected);
    assert.deepEqual(await enabled(page), c.enabled, expected[1]);
    await page.context().close();
  }
});

test("saving a configuration wraps a bare one and keeps an envelope as it is", async () => {
  const page = await suite.open({ status: statusDoc() });
  await page.click("#cadrel summary");
  const bare = { company: { name: "Harbour Bakery Ltd", guid: "6f1c-22ab" }, tenantId: "tenant-19" };
  const envelope = { config: bare, options: { liveEnabled: true } };
  const outcomes = [
    [JSON.stringify(bare), { resolve: statusDoc() }, { config: bare }, ""],
    [JSON.stringify(envelope), { reject: "Enabling live Tally access was cancelled." }, envelope, "Enabling live Tally access was cancelled."],
  ];
  for (const [typed, reply, sent, banner] of outcomes) {
    await setReply(page, "cadrelConfigure", reply);
    await page.fill("#cadrel-config", typed);
    await page.click("#cadrel-save");
    await settled(page);
    assert.deepEqual((await calls(page, "cadrelConfigure")).at(-1).value, sent);
    assert.equal(await text(page, "#error"), banner);
    assert.equal(await page.inputValue("#cadrel-config"), typed);
  }
  await page.context().close();
});

test("text that is not JSON, or no text at all, sends nothing", async () => {
  const page = await suite.open({ status: statusDoc() });
  await page.click("#cadrel summary");
  await page.fill("#cadrel-config", "{ company: Harbour }");
  await page.click("#cadrel-save");
  assert.equal(await text(page, "#error"), "Use valid configuration JSON.");
  await page.fill("#cadrel-config", "");
  await page.click("#cadrel-save");
  assert.equal(await page.locator("#cadrel-config").evaluate((n) => n.validity.valueMissing), true);
  assert.deepEqual(await calls(page, "cadrelConfigure"), []);
  await page.context().close();
});
