"use strict";
// What each kind of status document puts on the page.

const { test } = require("node:test");
const assert = require("node:assert/strict");
const {
  START, HOST_MEMBERS, pageSuite, poll, text, texts, isHidden, enabledButtons, localTime, statusDoc,
} = require("./support.cjs");

const suite = pageSuite();

const STARTING = "Duvovu is starting. If it does not connect, restart the app.";
const URL = "https://bakery.corvanta.example";
const invoices = { id: "sel-1", name: "Invoices", root: "C:\\Users\\ana\\Invoices" };
const withoutBusinessName = { name: "Front desk PC", url: URL, scope: "business", serverName: "", deviceId: "d1" };
const administrator = { name: "Studio PC", url: "https://studio.corvanta.example", scope: "admin", deviceId: "d2" };

const source = (id, extra) => ({ id, name: `Folder ${id}`, root: `D:\\Shares\\${id}`, paused: false, ...extra });
const request = (extra) => ({
  id: "rq-1",
  digest: "sha256:aa",
  sourceId: "s1",
  scope: "folder",
  path: "",
  runtimeName: "Month-end close",
  company: "Harbour Bakery",
  runtimeId: "rt-42",
  publicKeyHash: "kh-9c1f",
  revision: 3,
  maxAgeMs: 90000,
  approved: false,
  ...extra,
});

// Each case: a document, then the texts, list contents, visibility and enabled
// buttons it must produce. A function value is worked out in the page.
const cases = [
  {
    name: "unavailable document, personal mode",
    doc: { error: STARTING, ...HOST_MEMBERS },
    text: {
      "#status": "Needs attention",
      "#share-hint": "Restart Duvovu to open the folder picker.",
      "#error": STARTING,
      "#build-label": "Personal · v0.2.0",
      "#cadrel-status": "No accounting connector configured.",
    },
    lists: { "#sources > *": [] },
    shown: ["#error", "#pair-form"],
    enabled: [],
  },
  {
    name: "unavailable document, office mode",
    doc: { error: "The Office service is not running.", ...HOST_MEMBERS, mode: "office" },
    text: {
      "#status": "Service unavailable",
      "#share-hint": "Duvovu cannot open the folder picker. Check that the Office service is running and open Duvovu as the Windows user chosen during setup.",
      "#app-title": "Corvanta Duvovu Office",
      "#build-label": "Office · v0.2.0",
      "#mode-help": "Windows Services manages startup. Sharing can continue after you sign out, while this computer is awake.",
      "#close-help": "Closing or quitting this window leaves Office sharing running. Use Pause sharing to stop new reads.",
    },
    shown: ["#office-updates", "#error"],
    hidden: ["#browser-pilot", "#startup-option", "#update", "#update-message"],
    enabled: [],
  },
  {
    name: "business connection",
    doc: statusDoc({ maxFileBytes: 10485760 }),
    text: {
      "#status": "Connected",
      "#app-title": "Corvanta Duvovu",
      "#computer": "Front desk PC",
      "#server": `Harbour Bakery · ${URL}`,
      "#share-hint": "Sharing lets Harbour Bakery see file names and details. To read the files, its Owner or admin must connect the folder and you must approve access here.",
      "#last-sync": async (page) => `Last checked ${await localTime(page, START - 60000)}`,
      "#folder-size-limit": "Up to 10 MiB per file on this connection.",
      "#pause": "Pause sharing",
      "#update-message": "Duvovu is up to date.",
      "#mode-help": "Personal Duvovu runs while you are signed in.",
      "#close-help": "Closing this window keeps Duvovu in your tray. Use Quit to stop it.",
    },
    lists: {
      "#sources > p.empty": ["No folders shared yet."],
      "#runtime-list > p:not([class])": ["No runtime file or folder requests. Prepare a computer source in Deploy to request access."],
      "#activity-list > p:not([class])": ["No file requests yet."],
    },
    shown: ["#connected", "#refresh", "#diagnostics-note", "#browser-pilot", "#startup-option", "#update"],
    hidden: ["#pair-form", "#error", "#office-updates"],
  },
  {
    name: "business connection without a server name",
    doc: statusDoc({ connection: withoutBusinessName, selectedFolders: [invoices], lastSync: "" }),
    text: {
      "#server": `this business · ${URL}`,
      "#share-hint": "Sharing lets this business see file names and details. To read the files, its Owner or admin must connect the folder and you must approve access here.",
      "#last-sync": "Waiting for the first check",
    },
    lists: {
      "#sources button": ["Share with this business", "Remove folder"],
      "#sources .source > small": [invoices.root, "Only on this computer"],
    },
  },
  {
    name: "administrator connection",
    doc: statusDoc({ connection: administrator, selectedFolders: [invoices] }),
    text: {
      "#server": "https://studio.corvanta.example",
      "#share-hint": "Sharing lets your Corvanta administrator at https://studio.corvanta.example list and read files in the folder. Runtime access needs separate approval.",
      "#folder-size-limit": "The connected Corvanta sets the file size limit.",
    },
    lists: { "#sources button": ["Share with your administrator", "Remove folder"] },
    hidden: ["#diagnostics-note"],
  },
  {
    name: "paused with an error",
    doc: statusDoc({ paused: true, error: "The service refused the last check." }),
    text: { "#status": "Sharing paused", "#error": "The service refused the last check.", "#pause": "Resume sharing" },
    shown: ["#error"],
  },
  {
    name: "error while connected",
    doc: statusDoc({ error: "The service refused the last check." }),
    text: { "#status": "Needs attention", "#error": "The service refused the last check." },
    shown: ["#error"],
  },
  {
    name: "not connected with a chosen folder",
    doc: statusDoc({ connected: false, connection: undefined, maxFileBytes: 10485760, selectedFolders: [invoices] }),
    text: { "#status": "Not connected", "#share-hint": "Choose a folder now. After you connect, you decide which folders to share.", "#folder-size-limit": "The connected Corvanta sets the file size limit." },
    lists: { "#sources > a": ["Connect this computer to share a folder"], "#sources button": ["Remove folder"] },
    shown: ["#pair-form"],
    hidden: ["#connected", "#refresh", "#diagnostics-note"],
  },
  {
    name: "file size limit with decimals",
    doc: statusDoc({ maxFileBytes: 1500000 }),
    text: { "#folder-size-limit": "Up to 1.430511474609375 MiB per file on this connection." },
  },
  {
    name: "scan results of shared folders",
    doc: statusDoc({
      sources: [
        source("one", { observed: { files: ["a.csv"] } }),
        source("none"),
        source("many", { observed: { files: ["a", "b", "c"], skipped: 2, limited: true } }),
        source("gone", { observed: { unavailable: true, files: [] } }),
        source("held", { paused: true, observed: { files: ["a"] } }),
      ],
    }),
    lists: {
      "#sources .source > small": [
        "D:\\Shares\\one", "1 available file · 0 skipped",
        "D:\\Shares\\none", "0 available files · 0 skipped",
        "D:\\Shares\\many", "3 available files · 2 skipped", "Scan limit reached. Choose a smaller folder to include every file.",
        "D:\\Shares\\gone", "Folder unavailable",
        "D:\\Shares\\held", "Sharing paused",
      ],
      "#sources button": [
        "Pause folder", "Remove folder", "Pause folder", "Remove folder", "Pause folder", "Remove folder",
        "Pause folder", "Remove folder", "Resume folder", "Remove folder",
      ],
    },
  },
  {
    name: "runtime requests for a folder, a file and a missing folder",
    doc: statusDoc({
      sources: [source("s1", { name: "Ledgers" })],
      runtimeRequests: [
        request(),
        request({ id: "rq-2", scope: "file", path: "2025/march.csv", approved: true, maxAgeMs: 1500 }),
        request({ id: "rq-3", sourceId: "nope", scope: "file", path: "notes.txt" }),
        request({ id: "rq-4", sourceId: "nope" }),
      ],
    }),
    lists: {
      "#runtime-list .source > strong": Array(4).fill("Month-end close"),
      "#runtime-list .source > small": [
        "Organization: Harbour Bakery", "Whole folder: Ledgers", "Maximum source age: 90 seconds", "Awaiting your consent",
        "Organization: Harbour Bakery", "Ledgers / 2025/march.csv", "Maximum source age: 1.5 seconds", "Runtime access allowed",
        "Organization: Harbour Bakery", "Unavailable folder / notes.txt", "Maximum source age: 90 seconds", "Awaiting your consent",
        "Organization: Harbour Bakery", "Whole folder: Unavailable folder", "Maximum source age: 90 seconds", "Awaiting your consent",
      ],
      "#runtime-list .source > p.hint": Array(2).fill("This Corvanta will be able to list and read every shared file in this folder, now and as files are added or changed. Access is read-only: Duvovu never changes, moves or deletes your files."),
      "#runtime-list .source:first-child details > *": ["Runtime identity", "Target: rt-42", "Key fingerprint: kh-9c1f", "Binding revision: 3"],
      "#runtime-list button.primary": ["Approve this folder", "Approve this file", "Approve this folder"],
      "#runtime-list button.secondary": ["Remove runtime access"],
    },
  },
  {
    name: "host members: version, startup and update line",
    doc: statusDoc({ version: "", startup: true, updates: undefined }),
    text: { "#build-label": "Personal · v0.2.0", "#update-message": "" },
    props: { "#startup": { checked: true, disabled: false } },
  },
  {
    name: "a build that is not packaged cannot change startup",
    doc: statusDoc({ version: "0.3.0-beta.1", packaged: false }),
    text: { "#build-label": "Personal · v0.3.0-beta.1" },
    props: { "#startup": { checked: false, disabled: true } },
  },
];

for (const c of cases) {
  test(`renders: ${c.name}`, async () => {
    const page = await suite.open({ status: c.doc });
    for (const [selector, wanted] of Object.entries(c.text ?? {})) {
      const expected = typeof wanted === "function" ? await wanted(page) : wanted;
      assert.equal(await text(page, selector), expected, selector);
    }
    for (const [selector, expected] of Object.entries(c.lists ?? {})) {
      assert.deepEqual(await texts(page, selector), expected, selector);
    }
    for (const selector of c.shown ?? []) {
      assert.equal(await isHidden(page, selector), false, `${selector} shown`);
    }
    for (const selector of c.hidden ?? []) {
      assert.equal(await isHidden(page, selector), true, `${selector} hidden`);
    }
    for (const [selector, props] of Object.entries(c.props ?? {})) {
      for (const [prop, expected] of Object.entries(props)) {
        assert.equal(await page.locator(selector).evaluate((n, p) => n[p], prop), expected, `${selector}.${prop}`);
      }
    }
    if (c.enabled) {
      assert.deepEqual(await enabledButtons(page), c.enabled);
    }
    assert.deepEqual(page.problems, []);
    await page.context().close();
  });
}

test("an unavailable document keeps the runtime and activity lists it had", async () => {
  const doc = statusDoc({
    sources: [source("s1", { name: "Ledgers" })],
    runtimeRequests: [request()],
    activity: [{ ok: true, at: START }],
  });
  const page = await suite.open({ status: doc });
  const before = await texts(page, "#runtime-list > *, #activity-list > *");
  await poll(page, { error: STARTING, ...HOST_MEMBERS });
  assert.deepEqual(await texts(page, "#runtime-list > *, #activity-list > *"), before);
  assert.deepEqual(await texts(page, "#sources > *"), []);
  assert.equal(await isHidden(page, "#connected"), false);
  await page.context().close();
});

test("activity is shown newest first and the document keeps its order", async () => {
  const activity = [
    { ok: true, at: START - 3000 },
    { ok: false, at: new Date(START - 2000).toISOString() },
    { ok: true, at: START - 1000 },
  ];
  const page = await suite.open({ status: statusDoc({ activity }) });
  const expected = [
    `File read · ${await localTime(page, START - 1000)}`,
    `File unavailable · ${await localTime(page, START - 2000)}`,
    `File read · ${await localTime(page, START - 3000)}`,
  ];
  assert.deepEqual(await texts(page, "#activity-list > p.activity-row"), expected);
  // The double hands the page the same object on every poll: a render that
  // reversed it in place would flip the order on the next one.
  await poll(page);
  assert.deepEqual(await texts(page, "#activity-list > p.activity-row"), expected);
  const held = await page.evaluate(() => window.__double.reply("status").activity.map((entry) => entry.at));
  assert.deepEqual(held, activity.map((entry) => entry.at));
  await page.context().close();
});
