"use strict";
// Polls patch the page instead of rebuilding it: what the person is doing
// survives, an unchanged document changes nothing, and whatever the sequence
// of documents, the page ends up as a fresh render of the last one.

const { test } = require("node:test");
const assert = require("node:assert/strict");
const { START, HOST_MEMBERS, pageSuite, poll, statusDoc } = require("./support.cjs");

const suite = pageSuite();

const MINUTE = 60000;
const source = (id, extra) => ({
  id, name: `Folder ${id}`, root: `D:\\Shares\\${id}`, paused: false, observed: { files: ["a.csv"], skipped: 0 }, ...extra,
});
const request = (id, extra) => ({
  id,
  digest: `dg-${id}`,
  sourceId: "s1",
  scope: "file",
  path: `reports/${id}.csv`,
  runtimeName: `Runtime ${id}`,
  company: "Harbour Bakery",
  runtimeId: `rt-${id}`,
  publicKeyHash: `kh-${id}`,
  revision: 1,
  maxAgeMs: 90000,
  approved: false,
  ...extra,
});
const reads = (n) => Array.from({ length: n }, (_, i) => ({ ok: i % 4 !== 0, at: START - (n - i) * MINUTE }));

const connected = statusDoc({
  sources: [source("s1"), source("s2")],
  runtimeRequests: [request("r1"), request("r2", { scope: "folder" })],
  activity: reads(60),
});
// The same document with another row changed: a second folder's count, a new
// read at the top of the activity list, the other request approved.
const otherRowChanged = statusDoc({
  sources: [source("s1"), source("s2", { observed: { files: ["a.csv", "b.csv"], skipped: 1 } })],
  runtimeRequests: [request("r1"), request("r2", { scope: "folder", approved: true })],
  activity: [...reads(60), { ok: true, at: START - 10000 }],
});
const notConnected = statusDoc({ connected: false, connection: undefined, lastSync: undefined });
const notConnectedOtherRow = { ...notConnected, selectedFolders: [{ id: "sel-1", name: "Invoices", root: "C:\\Invoices" }] };

// Each live element: how the person gets it into its state, and what must
// stay true of it. `live` marks the element itself, so a rebuilt copy fails.
const liveElements = [
  {
    name: "a focused approve button",
    doc: connected,
    changed: otherRowChanged,
    start: (page) => page.focus("#runtime-list button[aria-label^='Approve this file: Runtime r1']"),
    state: () => {
      const node = document.activeElement;
      return { live: node.live === true, label: node.textContent };
    },
  },
  {
    name: "an open identity section",
    doc: connected,
    changed: otherRowChanged,
    start: (page) => page.click("#runtime-list summary[aria-label^='Runtime identity: Runtime r1']"),
    state: () => {
      const node = document.querySelector("#runtime-list details[open]");
      return { live: node?.live === true, open: document.querySelectorAll("#runtime-list details[open]").length };
    },
  },
  {
    name: "a focused folder button",
    doc: connected,
    changed: otherRowChanged,
    start: (page) => page.focus("#sources button[aria-label='Pause folder: Folder s1']"),
    state: () => ({ live: document.activeElement.live === true, label: document.activeElement.textContent }),
  },
  {
    name: "typed text in the pair form",
    doc: notConnected,
    changed: notConnectedOtherRow,
    start: async (page) => {
      await page.fill("#url", "https://typed.corvanta.example");
      await page.fill("#code", "CODE-12");
      await page.evaluate(() => document.getElementById("code").setSelectionRange(2, 2));
    },
    state: () => ({
      live: document.activeElement.live === true,
      url: document.getElementById("url").value,
      code: document.getElementById("code").value,
      caret: document.getElementById("code").selectionStart,
    }),
  },
  {
    name: "a scrolled activity list",
    doc: connected,
    changed: { ...connected, sources: otherRowChanged.sources },
    start: (page) => page.evaluate(() => {
      document.documentElement.style.scrollBehavior = "auto";
      document.querySelector("#activity-list .activity-row:nth-child(30)").scrollIntoView();
    }),
    state: () => ({ live: true, top: Math.round(document.scrollingElement.scrollTop) }),
  },
  {
    name: "selected text in a runtime row",
    doc: connected,
    changed: otherRowChanged,
    start: (page) => page.evaluate(() => {
      const range = document.createRange();
      range.selectNodeContents(document.querySelector("#runtime-list .source small"));
      getSelection().removeAllRanges();
      getSelection().addRange(range);
    }),
    state: () => ({ live: getSelection().anchorNode?.parentElement?.live === true, text: getSelection().toString() }),
  },
];

for (const c of liveElements) {
  test(`keeps ${c.name} across polls`, async () => {
    const page = await suite.open({ status: c.doc });
    await c.start(page);
    await page.evaluate(() => {
      for (const node of [document.activeElement, document.querySelector("details[open]"), getSelection().anchorNode?.parentElement]) {
        if (node && node !== document.body) {
          node.live = true;
        }
      }
    });
    const before = await page.evaluate(c.state);
    assert.equal(before.live, true);
    for (const [when, doc] of [["same document", c.doc], ["same document again", c.doc], ["another row changed", c.changed]]) {
      await poll(page, doc);
      assert.deepEqual(await page.evaluate(c.state), before, `${c.name}, ${when}`);
    }
    await page.context().close();
  });
}

test("when a poll removes the row in focus, focus moves to the row that took its place", async () => {
  const page = await suite.open({ status: connected });
  await page.focus("#sources button[aria-label='Pause folder: Folder s1']");
  await poll(page, { ...connected, sources: [source("s2")] });
  assert.equal(await page.evaluate(() => document.activeElement.querySelector("strong")?.textContent), "Folder s2");
  await page.context().close();
});

test("a poll that brings the same document changes nothing in the page", async () => {
  const page = await suite.open({ status: { ...connected, cadrel: { configured: true, lastSync: START - MINUTE } } });
  await page.evaluate(() => {
    window.changes = [];
    new MutationObserver((records) => window.changes.push(...records.map((r) => `${r.type} ${r.target.id || r.target.nodeName}`)))
      .observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
  });
  await poll(page);
  await poll(page);
  assert.deepEqual(await page.evaluate(() => window.changes), []);
  await page.context().close();
});

// Random documents from small pools of folders, requests and reads, so that
// rows come, go, move and change between documents. Seeded: a failure names
// its seed and step.
function generator(seed) {
  let s = seed >>> 0;
  const random = () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const chance = (p) => random() < p;
  const pick = (list) => list[Math.floor(random() * list.length)];
  const some = (list) => {
    const chosen = list.filter(() => chance(0.5));
    return chance(0.3) ? chosen.reverse() : chosen;
  };
  const sourcePool = ["s1", "s2", "s3", "s4", "s5"];
  const readPool = reads(12);
  return () => {
    if (chance(0.1)) {
      return { error: "Duvovu is starting. If it does not connect, restart the app.", ...HOST_MEMBERS };
    }
    const isConnected = chance(0.75);
    const sources = some(sourcePool).map((id) => source(id, {
      paused: chance(0.3),
      observed: chance(0.2) ? { unavailable: true } : { files: Array(Math.floor(random() * 3)).fill("f"), skipped: Math.floor(random() * 2), limited: chance(0.2) },
    }));
    return statusDoc({
      connected: isConnected,
      paused: chance(0.2),
      error: chance(0.2) ? "The last check failed." : undefined,
      connection: isConnected ? pick([
        { name: "Front desk PC", url: "https://bakery.corvanta.example", scope: "business", serverName: pick(["Harbour Bakery", ""]), deviceId: pick(["d1", "d2"]) },
        { name: "Studio PC", url: "https://studio.corvanta.example", scope: "admin", deviceId: "d3" },
      ]) : undefined,
      lastSync: chance(0.8) ? START - Math.floor(random() * 3) * MINUTE : undefined,
      maxFileBytes: pick([undefined, 10485760, 1500000]),
      selectedFolders: some(["sel-1", "sel-2", "sel-3"]).map((id) => ({ id, name: `Chosen ${id}`, root: `C:\\${id}` })),
      sources,
      runtimeRequests: some(["r1", "r2", "r3", "r4"]).map((id) => request(id, {
        digest: pick([`dg-${id}`, `dg-${id}-2`]),
        sourceId: pick([...sourcePool, "gone"]),
        scope: pick(["file", "folder"]),
        approved: chance(0.4),
        revision: pick([1, 2]),
      })),
      activity: readPool.filter(() => chance(0.6)),
      cadrel: chance(0.5) ? { configured: true, paused: chance(0.5), lastSync: START - MINUTE } : undefined,
    });
  };
}

const pageHtml = (page) => page.evaluate(() => document.body.innerHTML);

test("after any sequence of documents the page equals a fresh render of the last one", async () => {
  for (const seed of [1, 2, 3]) {
    const next = generator(seed);
    const page = await suite.open({ status: next() });
    for (let step = 1; step <= 15; step += 1) {
      const doc = next();
      await poll(page, doc);
      // A document without `connected` keeps the lists it does not describe.
      if ("connected" in doc) {
        const fresh = await suite.open({ status: doc });
        assert.equal(await pageHtml(page), await pageHtml(fresh), `seed ${seed}, step ${step}`);
        await fresh.context().close();
      }
    }
    assert.deepEqual(page.problems, []);
    await page.context().close();
  }
});
