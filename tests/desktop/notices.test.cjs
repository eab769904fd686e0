"use strict";
// Runtime access requests told while the window is out of sight: the real
// host (looking every second) with the development agent behind the
// recording agent, and a notification service on the session's private bus
// that records every notification and clicks them as a person would.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const s = require("./support.cjs");

const COMPANY = "Lindqvist &amp; Co. Accounting";  // the service reads markup in bodies
const PAGE_POLL_MS = 4000;

const folderNotice = (folder) => ({
  summary: "Runtime folder access request",
  body: `Month-end Close Assistant from ${COMPANY} asks to list and read every shared file in ${folder}.`,
});
const fileNotice = (file, folder) => ({
  summary: "Runtime file access request",
  body: `Invoice Reader from ${COMPANY} asks to read ${file} in ${folder}.`,
});

const notices = (server) => server.lines.filter((l) => l.startsWith("notify ")).map((l) => JSON.parse(l.slice(7)));
const told = (server) => notices(server).map(({ summary, body }) => ({ summary, body }));

// A folder with one shared file, listed for the recording agent to share.
function share(layout, name) {
  const folder = path.join(layout.root, name);
  fs.mkdirSync(folder);
  fs.writeFileSync(path.join(folder, "invoice.csv"), "number,amount\n1,10\n");
  fs.appendFileSync(path.join(layout.root, "share-list"), folder + "\n");
  return folder;
}

// The host's status requests and the replies it got, since `after`.
const statusReplies = (layout, after = 0) =>
  layout.events().filter((e) => e.event === "reply" && e.method === "status" && e.at > after);

test("each new request is told once while the window is out of sight, none while it is in front; a click opens it", async (t) => {
  const server = await s.startProbe("notification-server");
  t.after(() => server.kill());
  // At ten times its pace the development agent raises a folder request
  // about 0.6 s and a file request about 1.2 s after a folder is shared.
  const { layout, host } = s.launch(t, "notices", {
    host: s.SHORT_LIMITS_HOST,
    args: ["--background"],
    scenario: { proxy: s.DEV_AGENT, proxySpeed: 10, shareList: "share-list" },
  });
  await s.waitFor("the agent to be initialized", () => layout.requests("initialize").length === 1, 30000);
  share(layout, "Accounts");

  await s.waitFor("two notifications", () => notices(server).length >= 2, 30000);
  assert.deepEqual(told(server), [folderNotice("Accounts"), fileNotice("invoice.csv", "Accounts")]);
  const [first] = notices(server);
  assert.equal(first.appName, "Corvanta Duvovu");
  assert.equal(first.replacesId, 0);
  assert.deepEqual(first.actions, ["default", "Open Corvanta Duvovu"]);
  assert.deepEqual(first.hints, { "desktop-entry": "com.quenrich.corvanta.bridge", urgency: 1 });
  assert.match(first.appIcon, /^file:\/\//);
  assert.deepEqual(
    fs.readFileSync(new URL(first.appIcon)),
    fs.readFileSync(path.join(__dirname, "..", "..", "icons", "128x128.png")),
  );

  // Looked again, twice, with both requests still waiting: nothing more.
  const toldAt = Date.now();
  await s.waitFor("two more looks", () => statusReplies(layout, toldAt).filter((e) => e.requests === 2).length >= 2);
  assert.equal(notices(server).length, 2);
  assert.deepEqual(s.webEngineProcesses(host.pid), [], "a look loaded the page");

  // A click brings the window, as the tray's "open" does.
  server.stdin.write(`click ${first.id}\n`);
  const id = await s.shownWindow(host.pid);

  // With the window in front, requests of a second folder reach the page
  // (two of its polls see them) but no notification is sent.
  share(layout, "Payroll");
  const fourSeen = await s.waitFor("the requests of the second folder", () =>
    statusReplies(layout).find((e) => e.requests === 4), 30000);
  await s.waitFor("two page polls since", () => statusReplies(layout, fourSeen.at).length >= 2, 3 * PAGE_POLL_MS + 10000);
  assert.equal(notices(server).length, 2);

  // Out of sight again: both are told, once.
  await s.tool(s.PROBE, ["close", id]);
  await s.waitFor("four notifications", () => notices(server).length >= 4, 30000);
  assert.deepEqual(told(server).slice(2), [folderNotice("Payroll"), fileNotice("invoice.csv", "Payroll")]);
});
