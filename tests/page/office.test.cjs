"use strict";
// The office update panel and its settings editor (office-mode documents come
// only from this double; the personal host never reports them).

const { test } = require("node:test");
const assert = require("node:assert/strict");
const { START, pageSuite, setReply, release, calls, poll, settled, text, isHidden, localTime, statusDoc } = require("./support.cjs");

const suite = pageSuite();

const NOW = START + 1000; // where the support's paused clock stands
const MINUTE = 60000;
const UNCONFIRMED = "The saved result was not confirmed. Reload saved settings before trying again.";
const INVALID = "Enter a start time and a duration from 60 to 1440 minutes.";
const CHANGED = "Settings or the installation changed since your review. Reload saved settings before saving.";

const SETTINGS = { paused: false, startMinute: 120, durationMinutes: 180, settingsDigest: "dg-1", active: "slot-a", ring: { keep: true } };

function officeDoc(updates = {}) {
  return statusDoc({
    mode: "office",
    officeUpdates: {
      available: true,
      configured: true,
      recoveryRequired: false,
      installedVersion: "0.2.0",
      channel: "stable",
      active: "slot-a",
      settings: SETTINGS,
      observation: { outcome: "current", checkedAt: NOW - 10 * MINUTE },
      ...updates,
    },
  });
}

const LINES = ["office-update-status", "office-update-versions", "office-update-result", "office-update-checked", "office-update-policy"];
const lines = (page) => page.evaluate((ids) => ids.map((id) => document.getElementById(id).textContent), LINES);
const feedback = (page) => text(page, "#office-update-feedback");
const canSave = async (page) => !(await page.locator("#office-update-save").isDisabled());
const form = (page) => page.evaluate(() => ({
  paused: document.getElementById("office-update-paused").checked,
  any: document.getElementById("office-update-any").checked,
  start: document.getElementById("office-update-start").value,
  duration: document.getElementById("office-update-duration").value,
}));

async function openEditor(doc = officeDoc()) {
  const page = await suite.open({ status: doc });
  await page.click("#office-update-editor summary");
  return page;
}

test("office mode shows the update panel instead of the personal update controls", async () => {
  const page = await suite.open({ status: officeDoc() });
  assert.equal(await isHidden(page, "#office-updates"), false);
  for (const selector of ["#update", "#update-message", "#startup-option", "#browser-pilot"]) {
    assert.equal(await isHidden(page, selector), true, selector);
  }
  await page.context().close();
});

test("read-only lines for each update state", async () => {
  const checked = async (page, at) => `Last update activity: ${await localTime(page, at)}`;
  const policy = "Saved maintenance hours: Daily from 02:00 to 05:00, local time. Windows checks every 30 minutes.";
  const unavailable = "Update information unavailable. Repair the Office installation before changing its settings.";
  const cases = [
    {
      updates: {},
      lines: async (page) => ["Automatic updates are enabled.", "Installed service v0.2.0 · Window v0.2.0 · Stable channel",
        "No newer release was available at the last check.", await checked(page, NOW - 10 * MINUTE), policy],
      editor: true,
    },
    { updates: { available: "true", observation: undefined }, lines: [unavailable, "", "", "", ""], editor: false },
    { updates: { available: 1, observation: undefined }, lines: [unavailable, "", "", "", ""], editor: false },
    {
      updates: { recoveryRequired: true, channel: "pilot", observation: undefined },
      lines: ["Office installation recovery is required before updates can continue.", "Installed service v0.2.0 · Window v0.2.0 · Pilot channel",
        "Windows has not recorded an update check yet.", "", policy],
      editor: false,
    },
    {
      updates: { configured: false, channel: "", observation: undefined },
      lines: ["Automatic updates are not configured for this installation.", "Installed service v0.2.0 · Window v0.2.0", "", "", ""],
      editor: false,
    },
    {
      updates: { settings: { ...SETTINGS, paused: true, startMinute: 0, durationMinutes: 1440 }, observation: undefined },
      lines: ["Automatic updates are paused on this computer.", "Installed service v0.2.0 · Window v0.2.0 · Stable channel",
        "Windows has not recorded an update check yet.", "", "Saved maintenance hours: Any time while idle. Windows checks every 30 minutes."],
      editor: true,
    },
  ];
  for (const c of cases) {
    const page = await suite.open({ status: officeDoc(c.updates) });
    const expected = typeof c.lines === "function" ? await c.lines(page) : c.lines;
    assert.deepEqual(await lines(page), expected);
    assert.equal(await isHidden(page, "#office-update-editor"), !c.editor, expected[0]);
    await page.context().close();
  }
});

test("the result line names the last outcome and flags one that never reported", async () => {
  const cases = [
    ["installing", 16, "The last check or installation did not report a result. Review the Office installation."],
    ["installing", 14, "Installation started. Its result has not been confirmed."],
    ["checking", 16, "The last check or installation did not report a result. Review the Office installation."],
    ["installed", 600, "The last update passed installation and startup checks."],
    ["outside_window", 1, "Waiting for the next maintenance window."],
    ["melted", 1, "The last update result is unavailable."],
  ];
  const page = await suite.open({ status: officeDoc() });
  for (const [outcome, minutesAgo, shown] of cases) {
    await poll(page, officeDoc({ observation: { outcome, checkedAt: NOW + 4000 - minutesAgo * MINUTE } }));
    assert.equal(await text(page, "#office-update-result"), shown, `${outcome} ${minutesAgo}`);
  }
  await page.context().close();
});

test("saved settings fill the form", async () => {
  const page = await openEditor(officeDoc({ settings: { ...SETTINGS, paused: true, durationMinutes: 1440 } }));
  assert.deepEqual(await form(page), { paused: true, any: true, start: "02:00", duration: "120" });
  assert.equal(await page.locator("#office-update-start").isDisabled(), true);
  assert.equal(await page.locator("#office-update-duration").isDisabled(), true);
  assert.equal(await canSave(page), false);
  await page.context().close();
});

test("the preview describes the window, or asks for valid values", async () => {
  const cases = [
    ["23:00", "120", "Pending: automatic updates enabled. Daily from 23:00 to 01:00 the next day, local time."],
    ["23:00", "60", "Pending: automatic updates enabled. Daily from 23:00 to 00:00 the next day, local time."],
    ["01:00", "60", "Pending: automatic updates enabled. Daily from 01:00 to 02:00, local time."],
    ["00:00", "1439", "Pending: automatic updates enabled. Daily from 00:00 to 23:59, local time."],
    ["06:30", "1440", "Pending: automatic updates enabled. Any time while idle."],
    ["01:00", "59", INVALID],
    ["01:00", "1441", INVALID],
    ["01:00", "", INVALID],
    ["01:00", "90.5", INVALID],
    ["", "120", INVALID],
  ];
  const page = await openEditor();
  for (const [start, duration, preview] of cases) {
    await page.fill("#office-update-start", start);
    await page.fill("#office-update-duration", duration);
    assert.equal(await text(page, "#office-update-preview"), preview, `${start} ${duration}`);
    assert.equal(await canSave(page), preview !== INVALID, `${start} ${duration}`);
  }
  await page.check("#office-update-paused");
  assert.equal(await text(page, "#office-update-preview"), INVALID);
  await page.fill("#office-update-start", "04:15");
  assert.equal(await text(page, "#office-update-preview"), "Pending: automatic updates paused. Daily from 04:15 to 06:15, local time.");
  await page.context().close();
});

test("any time while idle proposes the whole day whatever the fields hold", async () => {
  const page = await openEditor();
  await page.fill("#office-update-duration", "7");
  await page.check("#office-update-any");
  assert.equal(await page.locator("#office-update-duration").isDisabled(), true);
  assert.equal(await text(page, "#office-update-preview"), "Pending: automatic updates enabled. Any time while idle.");
  await setReply(page, "officeUpdateSettings", { hold: true });
  await page.click("#office-update-save");
  const [{ value }] = await calls(page, "officeUpdateSettings");
  assert.deepEqual(value, { ...SETTINGS, startMinute: 0, durationMinutes: 1440 });
  await page.context().close();
});

test("a poll never overwrites a changed form; a changed digest or installation blocks saving until reload", async () => {
  const page = await openEditor();
  await page.fill("#office-update-duration", "240");
  await poll(page);
  assert.equal((await form(page)).duration, "240");
  assert.equal(await feedback(page), "");
  assert.equal(await canSave(page), true);

  const newDigest = { ...SETTINGS, settingsDigest: "dg-2", durationMinutes: 300 };
  const newActive = { active: "slot-b", settings: { ...newDigest, active: "slot-b" } };
  for (const changed of [{ settings: newDigest }, newActive]) {
    await poll(page, officeDoc(changed));
    assert.equal((await form(page)).duration, "240");
    assert.equal(await feedback(page), CHANGED);
    assert.equal(await canSave(page), false);
    await page.click("#office-update-reset");
    assert.equal(await feedback(page), "Saved settings loaded.");
    assert.equal(await canSave(page), false);
    await page.fill("#office-update-duration", "240");
    assert.equal(await canSave(page), true, "after reloading, the edit can be saved");
  }
  await page.context().close();
});

test("a save counts only when the answer echoes the proposal", async () => {
  const page = await openEditor();
  const proposal = { ...SETTINGS, startMinute: 1380, durationMinutes: 120 };
  const saved = officeDoc({ settings: { ...proposal, settingsDigest: "dg-3" } });

  const outcomes = [
    [{ resolve: officeDoc({ settings: { ...proposal, startMinute: 1320 } }) }, UNCONFIRMED],
    [{ resolve: { error: "Windows administrator approval was declined." } }, "Windows administrator approval was declined."],
    [{ reject: { status: 500 } }, "Duvovu could not finish this action."],
    [{ resolve: saved }, "Update settings saved."],
  ];
  await page.fill("#office-update-start", "23:00");
  await page.fill("#office-update-duration", "120");
  for (const [reply, shown] of outcomes) {
    await setReply(page, "officeUpdateSettings", { hold: true });
    await page.click("#office-update-save");
    assert.equal(await feedback(page), "Waiting for local confirmation and Windows administrator approval.");
    assert.equal(await page.locator("#office-update-fields").evaluate((n) => n.disabled), true);
    const polls = (await calls(page, "status")).length;
    await poll(page);
    assert.equal((await calls(page, "status")).length, polls, "no poll while saving");
    await release(page, "officeUpdateSettings", reply);
    await settled(page);
    assert.equal(await feedback(page), shown);
    assert.equal(await isHidden(page, "#error"), true);
    assert.equal(await page.evaluate(() => document.activeElement.id), "office-update-feedback", "focus on the outcome");
  }
  assert.deepEqual((await calls(page, "officeUpdateSettings")).map((c) => c.value), Array(4).fill(proposal));
  assert.equal(await text(page, "#office-update-policy"),
    "Saved maintenance hours: Daily from 23:00 to 01:00 the next day, local time. Windows checks every 30 minutes.");
  assert.equal(await canSave(page), false, "the form is clean again");
  await page.context().close();
});
