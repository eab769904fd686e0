"use strict";
// Screenshots of the page in both themes, at the window's size and at a
// phone-like width, for people to review. Written to DUVOVU_SCREENSHOT_DIR.

const { test } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { START, pageSuite, statusDoc } = require("./support.cjs");

const suite = pageSuite();
const OUT = process.env.DUVOVU_SCREENSHOT_DIR ?? path.join(os.tmpdir(), "duvovu-screenshots");

const MINUTE = 60000;
const working = statusDoc({
  maxFileBytes: 26214400,
  selectedFolders: [{ id: "sel-1", name: "Supplier invoices", root: "C:\\Users\\ana\\Documents\\Supplier invoices" }],
  sources: [
    { id: "s1", name: "Ledgers", root: "D:\\Finance\\Ledgers", paused: false, observed: { files: Array(42).fill("f"), skipped: 3 } },
    { id: "s2", name: "Payroll exports", root: "D:\\Finance\\Payroll", paused: true, observed: { files: ["a"] } },
    { id: "s3", name: "Scans", root: "E:\\Scans\\2025", paused: false, observed: { files: Array(500).fill("f"), skipped: 12, limited: true } },
  ],
  runtimeRequests: [
    {
      id: "r1", digest: "d1", sourceId: "s1", scope: "folder", path: "", runtimeName: "Month-end close", company: "Harbour Bakery",
      runtimeId: "rt-7c1e", publicKeyHash: "kh-55ab", revision: 4, maxAgeMs: 90000, approved: false,
    },
    {
      id: "r2", digest: "d2", sourceId: "s2", scope: "file", path: "2025/march.csv", runtimeName: "Payroll check", company: "Harbour Bakery",
      runtimeId: "rt-19aa", publicKeyHash: "kh-0b3d", revision: 2, maxAgeMs: 300000, approved: true,
    },
  ],
  activity: [
    { ok: true, at: START - 30 * MINUTE },
    { ok: false, at: START - 12 * MINUTE },
    { ok: true, at: START - 2 * MINUTE },
  ],
  cadrel: {
    configured: true, companyVerified: false, code: "live_disabled", writesEnabled: false,
    company: { name: "Harbour Bakery Ltd", guid: "6f1c-22ab" }, tenantId: "tenant-19", paused: false,
  },
  startup: true,
});

const first = statusDoc({ connected: false, connection: undefined, lastSync: undefined, cadrel: undefined });

const office = statusDoc({
  mode: "office",
  error: "The service could not reach Corvanta. It will try again.",
  officeUpdates: {
    available: true, configured: true, recoveryRequired: false, installedVersion: "0.2.0", channel: "stable", active: "a",
    settings: { paused: false, startMinute: 1380, durationMinutes: 120, settingsDigest: "d", active: "a" },
    observation: { outcome: "outside_window", checkedAt: START - 5 * MINUTE },
  },
});

// The window's minimum size.
const SMALLEST = { width: 650, height: 560 };

const shots = [
  { name: "window", doc: working, viewport: { width: 1040, height: 790 }, fullPage: false },
  { name: "window-full", doc: working, viewport: { width: 1040, height: 790 }, fullPage: true },
  { name: "narrow-500", doc: working, viewport: { width: 500, height: 790 }, fullPage: true },
  { name: "first-run", doc: first, viewport: { width: 1040, height: 790 }, fullPage: false },
  { name: "smallest-first-run", doc: first, viewport: SMALLEST, fullPage: false },
  { name: "smallest-connected", doc: working, viewport: SMALLEST, fullPage: false },
  { name: "office-full", doc: office, viewport: { width: 1040, height: 790 }, fullPage: true, open: "#office-update-editor summary" },
];

for (const colorScheme of ["light", "dark"]) {
  test(`screenshots, ${colorScheme} theme`, async () => {
    fs.mkdirSync(OUT, { recursive: true });
    for (const shot of shots) {
      const page = await suite.open({ status: shot.doc, colorScheme, viewport: shot.viewport });
      if (shot.open) {
        await page.click(shot.open);
      }
      await page.evaluate(() => document.fonts.ready);
      const file = path.join(OUT, `${shot.name}-${colorScheme}.png`);
      await page.screenshot({ path: file, fullPage: shot.fullPage, animations: "disabled" });
      assert.ok(fs.statSync(file).size > 10000, file);
      await page.context().close();
    }
  });
}

test("at the smallest window size the side rail and the page are not cut off", async () => {
  for (const doc of [first, working]) {
    const page = await suite.open({ status: doc, viewport: SMALLEST });
    await page.evaluate(() => document.fonts.ready);
    const fit = await page.evaluate(() => {
      const rail = document.querySelector("aside");
      const bottom = document.querySelector(".aside-bottom").getBoundingClientRect().bottom;
      return {
        railBottomShown: bottom <= rail.clientHeight,
        railScrolls: rail.scrollHeight > rail.clientHeight,
        pageWiderThanWindow: document.scrollingElement.scrollWidth > innerWidth,
      };
    });
    assert.deepEqual(fit, { railBottomShown: true, railScrolls: false, pageWiderThanWindow: false });
    await page.context().close();
  }
});
