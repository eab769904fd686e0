"use strict";
// The tray as a desktop's StatusNotifierItem host sees it: the item and its
// menu over D-Bus, and each menu item clicked the way a tray host clicks it.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const s = require("./support.cjs");

const ITEM = "org.kde.StatusNotifierItem";

async function property(name, objectPath, key) {
  return s.gdbusCall(name, objectPath, "org.freedesktop.DBus.Properties.Get", ITEM, key);
}

// The menu's items, top to bottom, as { id, label }.
async function menuItems(name, menuPath) {
  const layout = await s.gdbusCall(name, menuPath, "com.canonical.dbusmenu.GetLayout", "0", "-1", "[]");
  return [...layout.matchAll(/\((\d+), \{[^}]*'label': <'([^']*)'>/g)].map(([, id, label]) => ({ id, label }));
}

function click(name, menuPath, id) {
  return s.gdbusCall(name, menuPath, "com.canonical.dbusmenu.Event", id, "clicked", "<int32 0>", "0");
}

test("the tray item, its menu, and open, pause and quit from it", async (t) => {
  const watcher = await s.startProbe("sni-watcher");
  t.after(() => watcher.kill());
  const { layout, host } = s.launch(t, "tray", { args: ["--background"], scenario: { status: s.CONNECTED_STATUS } });

  const line = await s.waitFor("the item to register", () => watcher.lines.find((l) => l.startsWith("item ")));
  const [, name, itemPath] = line.split(" ");
  assert.equal(await property(name, itemPath, "Title"), "(<'Corvanta Duvovu'>,)");
  assert.equal(await property(name, itemPath, "Status"), "(<'Active'>,)");
  const iconName = (await property(name, itemPath, "IconName")).match(/'(.*)'/)[1];
  const iconDir = (await property(name, itemPath, "IconThemePath")).match(/'(.*)'/)[1];
  assert.deepEqual(
    fs.readFileSync(path.join(iconDir, `${iconName}.png`)),
    fs.readFileSync(path.join(__dirname, "..", "..", "icons", "32x32.png")),
  );
  const menuPath = (await property(name, itemPath, "Menu")).match(/objectpath '(.*)'/)[1];
  const items = await menuItems(name, menuPath);
  assert.deepEqual(items.map((i) => i.label), ["Open Corvanta Duvovu", "Pause or resume sharing", "Quit Corvanta Duvovu"]);
  const [open, pause, quit] = items.map((i) => i.id);

  await s.waitFor("the agent to be initialized", () => layout.requests("initialize").length === 1);

  // The toggle sends the opposite of the agent's "paused" (which the stand-in
  // agent keeps from the last pause request).
  for (const expected of [true, false]) {
    const before = layout.requests("pause").length;
    await click(name, menuPath, pause);
    await s.waitFor("the pause request", () => layout.requests("pause").length === before + 1);
    assert.equal(layout.requests("pause").at(-1).value, expected);
  }

  // Hidden since the start, and the tray has been answering: still no web view.
  assert.deepEqual(s.webEngineProcesses(host.pid), []);
  await click(name, menuPath, open);
  const id = await s.shownWindow(host.pid);
  await s.connectedStatusShown(id);

  // Quit twice, with an exit request in between: one shutdown. The exit
  // request comes once "shutdown" has reached the agent: one arriving while
  // the quit still waits for the agent is let through (a quit is under way)
  // and may end the host before "shutdown" is written.
  await click(name, menuPath, quit);
  await s.waitFor("the shutdown request", () => layout.requests("shutdown").length === 1);
  host.kill("SIGTERM");
  await click(name, menuPath, quit).catch(() => {});
  const ended = await host.exit;
  assert.equal(ended.code, 0, ended.stderr);
  assert.equal(layout.requests("shutdown").length, 1);
});
