"use strict";
// Accessibility: axe-core finds nothing in the page's main states, the page
// announces its badge and its busy state, repeated controls name their row,
// and focus lands where the person continues after every action.

const { test } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const { START, pageSuite, setReply, release, settled, statusDoc } = require("./support.cjs");

const suite = pageSuite();

const AXE = fs.readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");

const ledgers = { id: "s1", name: "Ledgers", root: "D:\\Ledgers", paused: false, observed: { files: ["a.csv"], skipped: 0 } };
const payroll = { id: "s2", name: "Payroll", root: "D:\\Payroll", paused: false, observed: { files: [], skipped: 2 } };
const invoices = { id: "sel-1", name: "Invoices", root: "C:\\Invoices" };
const request = (id, name, extra) => ({
  id, digest: `dg-${id}`, sourceId: "s1", scope: "file", path: "2025/march.csv", runtimeName: name, company: "Harbour Bakery",
  runtimeId: `rt-${id}`, publicKeyHash: `kh-${id}`, revision: 1, maxAgeMs: 90000, approved: false, ...extra,
});

const notConnected = statusDoc({ connected: false, connection: undefined, lastSync: undefined, selectedFolders: [invoices] });
const withRequests = statusDoc({
  selectedFolders: [invoices],
  sources: [ledgers, payroll],
  runtimeRequests: [request("r1", "Month-end close"), request("r2", "Payroll check", { scope: "folder", sourceId: "s2", approved: true })],
  activity: [{ ok: true, at: START - 60000 }, { ok: false, at: START - 30000 }],
  cadrel: { configured: true, paused: false },
});
const failing = { ...withRequests, error: "Duvovu could not reach Corvanta. It will try again." };

const states = [
  { name: "not connected", doc: notConnected },
  { name: "connected with requests", doc: withRequests },
  { name: "connected with requests, dark", doc: withRequests, colorScheme: "dark" },
  { name: "failure", doc: failing, colorScheme: "dark" },
  { name: "failure, light", doc: failing },
];

for (const state of states) {
  test(`axe-core finds no violations: ${state.name}`, async () => {
    const page = await suite.open({ status: state.doc, colorScheme: state.colorScheme });
    if (await page.locator("#runtime-list summary").count() > 0) {
      await page.click("#runtime-list summary"); // an open identity section
    }
    await page.clock.resume(); // axe-core paces its work with timers
    await page.evaluate(AXE);
    const { violations, passed } = await page.evaluate(async () => {
      const result = await window.axe.run(document);
      return {
        violations: result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`),
        passed: result.passes.length,
      };
    });
    assert.deepEqual(violations, []);
    assert.ok(passed > 10, "axe-core checked the page");
    await page.context().close();
  });
}

test("the badge is a polite live region, the banner an alert, and the page is busy while an action runs", async () => {
  const page = await suite.open({ status: withRequests });
  assert.deepEqual(await page.locator("#status").evaluate((n) => [n.getAttribute("role"), n.getAttribute("aria-live")]), ["status", "polite"]);
  assert.equal(await page.locator("#error").getAttribute("role"), "alert");
  const busy = () => page.locator("main").getAttribute("aria-busy");
  assert.equal(await busy(), null);

  await setReply(page, "runtimeConsent", { hold: true });
  await page.click("#runtime-list button:has-text('Approve this file')");
  assert.equal(await busy(), "true");
  await release(page, "runtimeConsent", { resolve: { ...withRequests, paused: true } });
  await settled(page);
  assert.equal(await busy(), null);
  assert.equal(await page.locator("#status").textContent(), "Sharing paused");
  await page.context().close();
});

test("repeated controls name their folder or runtime and keep their visible text", async () => {
  const page = await suite.open({ status: withRequests });
  const names = [
    ["Share with Harbour Bakery: Invoices", "Share with Harbour Bakery"],
    ["Remove folder: Invoices", "Remove folder"],
    ["Pause folder: Ledgers", "Pause folder"],
    ["Remove folder: Ledgers", "Remove folder"],
    ["Remove folder: Payroll", "Remove folder"],
    ["Approve this file: Month-end close, Ledgers / 2025/march.csv", "Approve this file"],
    ["Remove runtime access: Payroll check, Whole folder: Payroll", "Remove runtime access"],
  ];
  for (const [name, visible] of names) {
    const control = page.getByRole("button", { name, exact: true });
    assert.equal(await control.count(), 1, name);
    assert.equal(await control.textContent(), visible);
  }
  const summaries = page.locator("#runtime-list summary");
  assert.deepEqual(await summaries.allTextContents(), ["Runtime identity", "Runtime identity"]);
  assert.deepEqual(await summaries.evaluateAll((nodes) => nodes.map((n) => n.getAttribute("aria-label"))), [
    "Runtime identity: Month-end close, Ledgers / 2025/march.csv",
    "Runtime identity: Payroll check, Whole folder: Payroll",
  ]);
  await page.context().close();
});

// Where focus is after each action: an id, or the name of the row it is on.
const focusedThing = () => {
  const node = document.activeElement;
  if (node === null || node === document.body) {
    return "the page body";
  }
  return node.id || node.getAttribute("aria-label") || `row ${node.querySelector("strong")?.textContent}`;
};

const afterActions = [
  {
    name: "pairing", doc: statusDoc({ connected: false, connection: undefined }), method: "pair",
    act: async (page) => {
      await page.fill("#url", "https://bakery.corvanta.example");
      await page.fill("#code", "CODE-1");
      await page.click("#pair-form button[type=submit]");
    },
    reply: { resolve: statusDoc() },
    focus: "connected",
  },
  {
    name: "sharing a chosen folder", doc: statusDoc({ selectedFolders: [invoices], sources: [ledgers] }), method: "source",
    act: (page) => page.click("button:has-text('Share with Harbour Bakery')"),
    reply: { resolve: statusDoc({ sources: [ledgers, { ...ledgers, id: "sel-1", name: "Invoices" }] }) },
    focus: "row Invoices",
  },
  {
    name: "pausing a folder", doc: statusDoc({ sources: [ledgers, payroll] }), method: "source",
    act: (page) => page.click("button[aria-label='Pause folder: Ledgers']"),
    reply: { resolve: statusDoc({ sources: [{ ...ledgers, paused: true }, payroll] }) },
    focus: "Resume folder: Ledgers",
  },
  {
    name: "removing a folder", doc: statusDoc({ sources: [ledgers, payroll] }), method: "source",
    act: (page) => page.click("button[aria-label='Remove folder: Ledgers']"),
    reply: { resolve: statusDoc({ sources: [payroll] }) },
    focus: "row Payroll",
  },
  {
    name: "approving, refused by the host", doc: withRequests, method: "runtimeConsent",
    act: (page) => page.click("button:has-text('Approve this file')"),
    reply: { reject: "The request changed. Review it again." },
    focus: "error",
  },
  {
    name: "choosing a folder", doc: statusDoc({ sources: [ledgers] }), method: "chooseFolder",
    act: (page) => page.click("#add-folder"),
    reply: { resolve: statusDoc({ selectedFolders: [invoices], sources: [ledgers] }) },
    focus: "row Invoices",
  },
  {
    name: "approving a request, while another arrives", doc: withRequests, method: "runtimeConsent",
    act: (page) => page.click("button:has-text('Approve this file')"),
    reply: {
      resolve: {
        ...withRequests,
        runtimeRequests: [request("r0", "Early bird"), { ...withRequests.runtimeRequests[0], approved: true }, withRequests.runtimeRequests[1]],
      },
    },
    focus: "Remove runtime access: Month-end close, Ledgers / 2025/march.csv",
  },
  {
    name: "choosing a folder that fails", doc: withRequests, method: "chooseFolder",
    act: (page) => page.click("#add-folder"),
    reply: { reject: "The folder picker is already open." },
    focus: "folder-feedback",
  },
];

for (const c of afterActions) {
  test(`focus after ${c.name}`, async () => {
    const page = await suite.open({ status: c.doc });
    await setReply(page, c.method, c.reply);
    await c.act(page);
    await settled(page);
    assert.equal(await page.evaluate(focusedThing), c.focus);
    await page.context().close();
  });
}
