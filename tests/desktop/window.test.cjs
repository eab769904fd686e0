"use strict";
// The real program under Xvfb: its window, its page reaching the agent
// through the IPC channel and the gateway, start-up in the background and the
// hand-over to the first instance.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const s = require("./support.cjs");

test("the window shows the page, which polls the agent's status about every 4 s", async (t) => {
  const { layout, host } = s.launch(t, "start");

  const id = await s.shownWindow(host.pid);
  const info = await s.windowInfo(id);
  assert.deepEqual([info.width, info.height], [1040, 790]);
  assert.match(await s.windowProperty(id, "WM_NORMAL_HINTS"), /program specified minimum size: 650 by 560/);
  assert.match(await s.windowProperty(id, "_NET_WM_NAME"), /= "Corvanta Duvovu"$/m);
  assert.match(await s.windowProperty(id, "WM_CLASS"), /"com\.quenrich\.corvanta\.bridge"/);

  await s.waitFor("three status polls", () => layout.requests("status").length >= 3, 30000);
  const requests = layout.requests();
  assert.equal(requests[0].method, "initialize");
  const polls = layout.requests("status").map((r) => r.at);
  const gap = polls.at(-1) - polls.at(-2);
  assert.ok(gap > 3000 && gap < 6000, `polls ${gap} ms apart`);
  // The IPC script asks for the first status at document start and the
  // page's own first call takes that answer: one request, then the ticks.
  assert.ok(polls[1] - polls[0] > 2000, `the first status was asked for twice (${polls[1] - polls[0]} ms apart)`);
});

test("with --background the window stays unmapped and no web engine runs; a second launch shows the page", async (t) => {
  const { layout, host } = s.launch(t, "background", { args: ["--background"], scenario: { status: s.CONNECTED_STATUS } });

  // The web view used to start before the agent's runtime had even loaded,
  // and its libraries were part of the program.
  await s.waitFor("the agent to be initialized", () => layout.requests("initialize").length === 1);
  assert.deepEqual(s.webEngineProcesses(host.pid), []);
  assert.equal(s.mapsWebEngine(host.pid), false, "the web engine's library is loaded");
  assert.deepEqual(await s.hostWindows(host.pid, { visibleOnly: true }), []);
  assert.deepEqual(layout.requests("status"), [], "something polled the status with no page");

  // Whatever its arguments, a second launch only brings the first one forward.
  const second = s.startHost(layout, ["--background"]);
  const ended = await second.exit;
  assert.equal(ended.code, 0);
  const id = await s.shownWindow(host.pid);
  await s.connectedStatusShown(id);
  assert.equal(s.mapsWebEngine(host.pid), true);
  assert.equal(layout.events().filter((e) => e.event === "start").length, 1, "a second agent was started");
  assert.equal(host.exitCode, null);
});

test("with an allocator preloaded the page shows its status", async (t) => {
  // Past a preloaded allocator the web engine would allocate from the C
  // library and hand those blocks to the preloaded free, or the other way round.
  const layout = s.makeLayout("preloaded", { scenario: { status: s.CONNECTED_STATUS } });
  layout.env.LD_PRELOAD = path.join(s.BUILD, "test-bin", "libduvovu-tagged-allocator.so");
  const host = s.startHost(layout);
  t.after(async () => {
    await s.stopHost(host);
    await layout.remove();
  });
  await s.connectedStatusShown(await s.shownWindow(host.pid));
  assert.equal(s.mapsWebEngine(host.pid), true);
  assert.equal(host.exitCode ?? host.signalCode, null, host.stderrSoFar());
});

test("without its web view module the program does not start, in the background or not", async (t) => {
  for (const args of [[], ["--background"]]) {
    const layout = s.makeLayout("no-web-view");
    t.after(() => layout.remove());
    fs.unlinkSync(path.join(layout.root, "libduvovu-page-view.so"));
    const host = s.startHost(layout, args);
    const ended = await host.exit;
    assert.notEqual(ended.code, 0, args.join(" "));
    assert.match(ended.stderr, /web view module is missing/);
    assert.deepEqual(layout.events(), [], "the agent was started");
  }
});

test("when the agent cannot start, the window opens even with --background", async (t) => {
  const layout = s.makeLayout("no-runtime");
  fs.unlinkSync(path.join(layout.root, "bridge-node"));
  const host = s.startHost(layout, ["--background"]);
  t.after(async () => {
    await s.stopHost(host);
    await layout.remove();
  });
  await s.shownWindow(host.pid);
  assert.deepEqual(layout.events(), []);
  host.kill("SIGTERM");
  assert.equal((await host.exit).code, 0);
});

test("screenshot of the window after the first status from the development agent", async (t) => {
  const { layout, host } = s.launch(t, "screenshot", { scenario: { proxy: s.DEV_AGENT } });

  const id = await s.shownWindow(host.pid);
  await s.waitFor("the first status reply", () =>
    layout.events().some((e) => e.event === "reply" && e.method === "status" && e.ok), 30000);
  await s.sleep(1000);  // let the page render it
  const dir = path.join(s.BUILD, "desktop-screenshots");
  fs.mkdirSync(dir, { recursive: true });
  const file = path.join(dir, "main-window.png");
  await s.tool("import", ["-window", id, file]);
  assert.ok(fs.statSync(file).size > 10000, "the screenshot is nearly empty");
});
