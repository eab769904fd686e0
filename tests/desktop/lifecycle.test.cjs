"use strict";
// How the real program ends: closing only hides, exit requests and the end
// of the session run the ordered quit, a stuck agent is ended after the
// limit, and no agent outlives a killed host.
const test = require("node:test");
const assert = require("node:assert/strict");
const s = require("./support.cjs");

async function started(t, name, options = {}) {
  const { layout, host } = s.launch(t, name, options);
  await s.waitFor("the agent to be initialized", () => layout.requests("initialize").length === 1);
  const agentPid = layout.events().find((e) => e.event === "start").pid;
  return { layout, host, agentPid };
}

test("closing the window hides it and the host lives on; shown again, the page is still there", async (t) => {
  const { layout, host } = await started(t, "close", { scenario: { status: s.CONNECTED_STATUS } });
  const id = await s.shownWindow(host.pid);
  await s.connectedStatusShown(id);
  await s.tool(s.PROBE, ["close", id]);
  await s.waitFor("the window to be hidden", async () => (await s.hostWindows(host.pid, { visibleOnly: true })).length === 0);
  await s.sleep(1000);
  assert.equal(host.exitCode, null);
  assert.deepEqual(layout.requests("shutdown"), []);

  assert.equal((await s.startHost(layout).exit).code, 0);
  assert.equal(await s.shownWindow(host.pid), id);
  await s.connectedStatusShown(id);
});

test("SIGTERM and SIGINT quit in order: one shutdown, then exit 0", async (t) => {
  for (const signal of ["SIGTERM", "SIGINT"]) {
    const { layout, host, agentPid } = await started(t, signal.toLowerCase());
    host.kill(signal);
    const ended = await host.exit;
    assert.equal(ended.code, 0, `${signal}: ${ended.stderr}`);
    assert.equal(layout.requests("shutdown").length, 1, signal);
    assert.ok(!s.alive(agentPid), `${signal}: the agent is still running`);
  }
});

// The short-limits host gives the agent 5 s to answer "shutdown"; the page
// polls every 4 s, so at least one poll queues behind the unanswered request.
const SHUTDOWN_LIMIT_MS = 5000;

test("an agent that stops answering at shutdown is ended after the limit and nothing more reaches it", async (t) => {
  const scenarios = [
    ["ignores", { ignoreShutdown: true }],
    ["late", { answerShutdownAfterMs: SHUTDOWN_LIMIT_MS + 2000 }],
  ];
  for (const [name, scenario] of scenarios) {
    const { layout, host, agentPid } = await started(t, `stuck-${name}`, { host: s.SHORT_LIMITS_HOST, scenario });
    // Quit only once the agent is connected, which is what this test is about.
    await s.waitFor("the page's first poll", () => layout.requests("status").length > 0);
    const begin = Date.now();
    host.kill("SIGTERM");
    const ended = await host.exit;
    const took = Date.now() - begin;
    assert.equal(ended.code, 0, `${name}: ${ended.stderr}`);
    const methods = layout.requests().map((r) => r.method);
    assert.equal(methods.filter((m) => m === "shutdown").length, 1, name);
    assert.equal(methods.at(-1), "shutdown", `${name}: a request reached the agent after shutdown: ${methods}`);
    assert.ok(took >= SHUTDOWN_LIMIT_MS - 100, `${name}: quit took ${took} ms`);
    assert.ok(took < SHUTDOWN_LIMIT_MS + 10000, `${name}: quit took ${took} ms with a ${SHUTDOWN_LIMIT_MS} ms limit`);
    assert.ok(!s.alive(agentPid), name);
  }
});

test("a quit during the agent start waits for the start, then shuts the agent down in order", async (t) => {
  const { layout, host, agentPid } = await started(t, "quit-starting", { scenario: { initializeDelayMs: 1500 } });
  host.kill("SIGTERM");  // the agent has "initialize" but has not answered it yet
  const ended = await host.exit;
  assert.equal(ended.code, 0, ended.stderr);
  assert.deepEqual(
    layout.requests().map((r) => r.method).filter((m) => m !== "status"),
    ["initialize", "shutdown"],
  );
  assert.ok(!s.alive(agentPid));
});

test("after SIGKILL of the host no agent process is left, and the next start is a first instance", async (t) => {
  const { layout, host, agentPid } = await started(t, "killed");
  host.kill("SIGKILL");
  await host.exit;
  await s.waitFor("the agent to end", () => !s.alive(agentPid), 5000);

  // The dead host's socket is still there; the next launch must not hand over to it.
  const next = s.startHost(layout);
  t.after(() => s.stopHost(next));
  await s.waitFor("a new agent", () => layout.requests("initialize").length === 2);
  await s.shownWindow(next.pid);
  await s.stopHost(next);  // before the layout it runs from goes
});

test("the end of the desktop session quits in order and answers the session manager", async (t) => {
  const manager = await s.startProbe("session-manager");
  t.after(() => manager.kill());
  const { layout, host } = await started(t, "session");
  await s.waitFor("the host to register", () => manager.lines.includes("registered com.quenrich.corvanta.bridge"));

  manager.stdin.write("end\n");
  const ended = await host.exit;
  assert.equal(ended.code, 0, ended.stderr);
  assert.equal(layout.requests("shutdown").length, 1);
  // One answer to the query, one once the agent has been shut down.
  await s.waitFor("both answers", () => manager.lines.filter((l) => l === "response true").length === 2, 5000);
});
