"use strict";
// The supervised browser pilot panel: profile loading, the destination rule
// and the jobs it builds.

const { test } = require("node:test");
const assert = require("node:assert/strict");
const { pageSuite, setReply, release, calls, poll, settled, text, isHidden, statusDoc } = require("./support.cjs");

const suite = pageSuite();

const FIXTURE_ORIGIN = "https://orders.fernhill-supply.invalid";
const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const PROFILES = {
  profiles: [{ key: "Default", label: "Ana" }, { key: "Profile 2", label: "Work" }],
  defaultProfile: "Profile 2",
  origins: { unpacked: "https://supplier.pilot.example", store: "https://store-supplier.pilot.example" },
};

const pilotStatus = (page) => text(page, "#pilot-status");
const profileSelect = (page) => page.locator("#pilot-profile").evaluate((n) => ({
  options: Array.from(n.options, (o) => [o.value, o.textContent]),
  selected: n.selectedIndex === -1 ? null : n.value,
  disabled: n.disabled,
}));

async function loadProfiles(page, answer) {
  await setReply(page, "browserProfiles", { resolve: answer });
  await page.click("#pilot-profiles");
  await settled(page);
}

test("a profile answer that arrives after a browser switch is dropped", async () => {
  const page = await suite.open({ status: statusDoc() });
  await setReply(page, "browserProfiles", { hold: true });
  await page.click("#pilot-profiles");
  await page.selectOption("#pilot-browser", "edge");
  await release(page, "browserProfiles", { resolve: PROFILES });
  await settled(page);
  assert.deepEqual(await profileSelect(page), { options: [], selected: null, disabled: true });
  assert.equal(await pilotStatus(page), "Choose Show existing profiles to select a destination.");
  assert.equal(await page.locator("#pilot-start").isDisabled(), true);
  assert.deepEqual((await calls(page, "browserProfiles")).map((c) => c.value), ["chrome"]);
  await page.context().close();
});

test("the store channel is unavailable for Edge and every browser change resets the channel", async () => {
  const page = await suite.open({ status: statusDoc() });
  const channel = () => page.locator("#pilot-channel").evaluate((n) => [n.value, n.querySelector("[value=store]").disabled]);
  await page.selectOption("#pilot-channel", "store");
  await page.selectOption("#pilot-browser", "edge");
  assert.deepEqual(await channel(), ["unpacked", true]);
  await page.selectOption("#pilot-browser", "chrome");
  assert.deepEqual(await channel(), ["unpacked", false]);
  await page.selectOption("#pilot-channel", "store");
  await page.selectOption("#pilot-browser", "edge");
  await page.selectOption("#pilot-browser", "chrome");
  assert.deepEqual(await channel(), ["unpacked", false]);
  await page.context().close();
});

test("loaded profiles and the destination rule", async () => {
  const cases = [
    {
      answer: PROFILES,
      select: { options: [["Default", "Ana (Default)"], ["Profile 2", "Work (Profile 2)"]], selected: "Profile 2", disabled: true },
      status: "Ready to open the selected destination.",
      ready: true,
    },
    {
      answer: { ...PROFILES, defaultProfile: undefined },
      select: { options: [["Default", "Ana (Default)"], ["Profile 2", "Work (Profile 2)"]], selected: null, disabled: true },
      status: "Choose a profile and save it as your default.",
      ready: false,
    },
    {
      answer: { profiles: [], origins: PROFILES.origins },
      select: { options: [], selected: null, disabled: true },
      status: "No existing profiles found. Open this browser once, then refresh the list.",
      ready: false,
    },
    {
      answer: { error: "Chrome is not installed." },
      select: { options: [], selected: null, disabled: true },
      status: "Chrome is not installed.",
      ready: false,
    },
  ];
  for (const c of cases) {
    const page = await suite.open({ status: statusDoc() });
    await loadProfiles(page, c.answer);
    assert.deepEqual(await profileSelect(page), c.select, c.status);
    assert.equal(await pilotStatus(page), c.status);
    assert.equal(await page.locator("#pilot-start").isDisabled(), !c.ready, c.status);
    await page.context().close();
  }
});

test("window modes: profile choice, remember option and private-window note", async () => {
  const page = await suite.open({ status: statusDoc() });
  await loadProfiles(page, { ...PROFILES, defaultProfile: undefined });
  await page.selectOption("#pilot-mode", "specific");
  const select = await profileSelect(page);
  assert.deepEqual([select.selected, select.disabled], ["Default", false]);
  assert.equal(await isHidden(page, "#pilot-remember-label"), false);
  assert.equal(await isHidden(page, "#pilot-private-note"), true);
  assert.equal(await page.locator("#pilot-start").isDisabled(), false);
  await page.selectOption("#pilot-mode", "incognito");
  assert.equal(await isHidden(page, "#pilot-remember-label"), true);
  assert.equal(await isHidden(page, "#pilot-private-note"), false);
  await page.context().close();
});

test("opening in a profile builds a five-minute job and remembers the default", async () => {
  const page = await suite.open({ status: statusDoc() });
  await loadProfiles(page, PROFILES);
  await page.selectOption("#pilot-mode", "specific");
  await page.selectOption("#pilot-profile", "Default");
  await page.check("#pilot-remember");
  await page.selectOption("#pilot-channel", "store");
  await page.check("#pilot-download");
  await setReply(page, "browserDevice", { resolve: { device: "pilot-device-1" } });
  await setReply(page, "browserProfileStart", { resolve: { id: "job-1", code: "K7-PL" } });
  const now = await page.evaluate(() => Date.now());
  await page.click("#pilot-start");
  await settled(page);

  assert.deepEqual((await calls(page, "browserDevice")).map((c) => c.value), [null]);
  const [{ value }] = await calls(page, "browserProfileStart");
  assert.match(value.job.id, UUID_V4);
  assert.deepEqual(value, {
    browser: "chrome",
    mode: "specific",
    profile: "Default",
    remember: true,
    distribution: "store",
    job: {
      id: value.job.id,
      device: "pilot-device-1",
      workspace: "synthetic-supplier",
      browser: "chrome",
      origin: "https://store-supplier.pilot.example",
      recipe: "sample-report.v1",
      expires: now + 300000,
      scope: "read-and-download",
    },
  });
  assert.equal(await pilotStatus(page), "Select the sample tab with the extension and pair using K7-PL. If the page is unavailable, install the matching extension in that profile and check its private-window permission.");
  assert.equal(await isHidden(page, "#pilot-receipt"), false);
  assert.equal(await page.locator("#pilot-start").isDisabled(), false);

  // The remembered profile is now this browser's default.
  await page.selectOption("#pilot-mode", "default");
  assert.equal((await profileSelect(page)).selected, "Default");

  // Each job gets its own id.
  await page.click("#pilot-start");
  await settled(page);
  const ids = (await calls(page, "browserProfileStart")).map((c) => c.value.job.id);
  assert.equal(new Set(ids).size, 2);
  await page.context().close();
});

test("a teaching job for the fixture ignores the download box and hides the result button", async () => {
  const page = await suite.open({ status: statusDoc() });
  await page.check("#pilot-download");
  await page.selectOption("#pilot-kind", "teach");
  assert.equal(await isHidden(page, "#pilot-download-label"), true);
  await setReply(page, "browserDevice", { resolve: { device: "pilot-device-1" } });
  await setReply(page, "browserQueue", { resolve: { id: "job-2", code: "QX-19" } });
  await page.click("#browser-pilot summary");
  await page.click("#pilot-queue");
  await settled(page);
  const [{ value: job }] = await calls(page, "browserQueue");
  assert.deepEqual(
    [job.origin, job.recipe, job.scope, job.workspace, job.browser],
    [FIXTURE_ORIGIN, "teach-supplier.v1", "teach-draft", "synthetic-supplier", "chrome"]);
  assert.equal(await pilotStatus(page), "Select the sample tab with the extension and pair using QX-19.");
  assert.equal(await isHidden(page, "#pilot-receipt"), true);
  await page.context().close();
});

test("opening is refused without a destination, a device, or while another start runs", async () => {
  const page = await suite.open({ status: statusDoc() });
  // A poll enables every button; without a loaded list the click only
  // explains what is missing.
  await poll(page);
  assert.equal(await page.locator("#pilot-start").isDisabled(), false);
  await page.click("#pilot-start");
  await settled(page);
  assert.equal(await pilotStatus(page), "Choose Show existing profiles to select a destination.");

  await setReply(page, "browserDevice", { hold: true });
  await page.click("#browser-pilot summary");
  await page.click("#pilot-queue");
  await page.click("#pilot-queue");
  await release(page, "browserDevice", { resolve: { error: "The pilot is not paired with this computer." } });
  await settled(page);
  assert.equal((await calls(page, "browserDevice")).length, 1);
  assert.equal(await pilotStatus(page), "The pilot is not paired with this computer.");
  assert.deepEqual(await calls(page, "browserQueue"), []);

  await setReply(page, "browserDevice", { resolve: { device: "pilot-device-1" } });
  await setReply(page, "browserQueue", { reject: "The fixture queue is full." });
  await page.click("#pilot-queue");
  await settled(page);
  assert.equal(await pilotStatus(page), "The fixture queue is full.");
  await page.context().close();
});

test("revoking and checking the reviewed result", async () => {
  const page = await suite.open({ status: statusDoc() });
  await setReply(page, "browserDevice", { resolve: { device: "pilot-device-1" } });
  await setReply(page, "browserQueue", { resolve: { id: "job-3", code: "AB" } });
  await page.click("#browser-pilot summary");
  await page.click("#pilot-queue");
  await settled(page);

  const outcomes = [
    ["#pilot-receipt", "browserReceipt", { resolve: {} }, "Waiting for a reviewed result."],
    ["#pilot-receipt", "browserReceipt", { resolve: { result: { title: "March statement", date: "2025-03-01" }, download: "statement.csv" } }, "March statement · 2025-03-01 · statement.csv"],
    ["#pilot-receipt", "browserReceipt", { resolve: { error: "The job has expired." } }, "The job has expired."],
    ["#pilot-revoke", "browserRevoke", { resolve: {} }, "Request revoked. Queue a new request to continue."],
    ["#pilot-revoke", "browserRevoke", { reject: "No request to revoke." }, "No request to revoke."],
  ];
  for (const [selector, method, reply, shown] of outcomes) {
    await setReply(page, method, reply);
    await page.click(selector);
    await settled(page);
    assert.equal(await pilotStatus(page), shown);
  }
  assert.deepEqual((await calls(page, "browserReceipt")).map((c) => c.value), ["job-3", "job-3", "job-3"]);
  assert.deepEqual((await calls(page, "browserRevoke")).map((c) => c.value), [null, null]);
  await page.context().close();
});
