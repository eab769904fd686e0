"use strict";
// The dialogs the gateway asks the shell for, on the real program: the
// confirmation and the folder picker, opened from the page as a person would
// (the page's controls are found by their colour in a screenshot).
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const s = require("./support.cjs");

const FOREST = "#057a55";  // the green of secondary buttons such as "Choose a folder"

async function connectedHost(t, name) {
  const { layout, host } = s.launch(t, name, { scenario: { status: s.CONNECTED_STATUS } });
  const id = await s.shownWindow(host.pid);
  await s.waitFor("the first status", () => layout.requests("status").length >= 1, 30000);
  const disconnect = await s.connectedStatusShown(id);
  return { layout, host, id, disconnect };
}

async function dialogTitled(title) {
  return s.waitFor(`the dialog "${title}"`, async () =>
    (await s.tool("xdotool", ["search", "--onlyvisible", "--name", `^${title}$`])).split("\n").filter(Boolean)[0]);
}

async function gone(title) {
  await s.waitFor(`the dialog "${title}" to close`, async () =>
    !(await s.tool("xdotool", ["search", "--onlyvisible", "--name", `^${title}$`])).trim());
}

// Gives the dialog the keyboard focus and waits until it has it (xdotool's own
// --sync waits without a limit).
async function focus(id) {
  await s.tool("xdotool", ["windowfocus", id]);
  await s.waitFor(`the focus on window ${id}`, async () => Number((await s.tool("xdotool", ["getwindowfocus"])).trim()) === Number(id));
}

async function transientFor(id) {
  const text = await s.windowProperty(id, "WM_TRANSIENT_FOR");
  return Number((text.match(/0x[0-9a-f]+/) || [])[0]);
}

test("the confirmation is a dialog over the main window; Cancel forwards nothing, OK forwards the request", async (t) => {
  const { layout, id, disconnect } = await connectedHost(t, "confirm");
  const title = "Disconnect this computer";

  await s.clickAt(id, disconnect.x, disconnect.y);
  let dialog = await dialogTitled(title);
  assert.equal(await transientFor(dialog), Number(id));
  const shots = path.join(s.BUILD, "desktop-screenshots");
  fs.mkdirSync(shots, { recursive: true });
  await s.tool("import", ["-silent", "-window", dialog, path.join(shots, "confirmation.png")]);
  await focus(dialog);
  await s.tool("xdotool", ["key", "Escape"]);
  await gone(title);
  await s.sleep(500);
  assert.deepEqual(layout.requests("disconnect"), []);

  await s.clickAt(id, disconnect.x, disconnect.y);
  dialog = await dialogTitled(title);
  const size = await s.windowInfo(dialog);
  await s.clickAt(dialog, Math.round((size.width * 3) / 4), size.height - 18);  // OK, right of Cancel
  await s.waitFor("the forwarded request", () => layout.requests("disconnect").length === 1);
  assert.equal(layout.requests("disconnect")[0].value, null);
});

test("quitting while a confirmation is open ends it unanswered and the host still exits 0", async (t) => {
  const { layout, host, id, disconnect } = await connectedHost(t, "confirm-quit");
  await s.clickAt(id, disconnect.x, disconnect.y);
  await dialogTitled("Disconnect this computer");
  host.kill("SIGTERM");
  const ended = await host.exit;
  assert.equal(ended.code, 0, ended.stderr);
  assert.equal(layout.requests("shutdown").length, 1);
  assert.deepEqual(layout.requests("disconnect"), []);
});

test("the folder picker opens over the main window and a cancelled pick sends nothing", async (t) => {
  const { layout, id, disconnect } = await connectedHost(t, "picker");
  const chooseFolder = await s.colourBox(id, FOREST, { top: disconnect.bottom + 40, bottom: disconnect.bottom + 340, left: 250 });
  assert.ok(chooseFolder, "the folder button was not found");
  const before = layout.requests("status").length;
  await s.clickAt(id, chooseFolder.x, chooseFolder.y);
  const picker = await dialogTitled("Choose a folder");
  assert.equal(await transientFor(picker), Number(id));
  await focus(picker);
  await s.tool("xdotool", ["key", "Escape"]);
  await gone("Choose a folder");
  // The cancelled pick is answered with a fresh status document, and nothing else.
  await s.waitFor("the status document after the pick", () => layout.requests("status").length > before);
  assert.deepEqual(layout.requests("selectFolder"), []);
});
