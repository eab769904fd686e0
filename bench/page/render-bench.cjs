"use strict";
// Times the page's polls of a large status document (200 shared folders,
// 200 runtime requests, 1,000 activity entries) in headless Chromium: a poll
// that brings the same document (goal: under 2 ms with style and layout), one
// that changes one folder row (goal: one frame, under 16 ms), and one that
// changes every activity row.
//
// Each sample runs in a task of its own. Besides wall-clock time, the figure
// that counts is the main thread's CPU time for that task (from Chromium's
// trace), which stays meaningful on a busy build machine where wall-clock
// time mostly measures waiting for a core. A "floor" sample creates and
// inserts as many plain elements as the lists hold: the least DOM work a
// full rebuild of this document can cost, on any machine.
//
// With --idle it also lets the page poll the unchanged document every 4 s
// for a minute and reports the renderer's main-thread busy time, as a share
// of one core (the page's part of the idle CPU figure).
//
// Run: node bench/page/render-bench.cjs [samples] [--idle]

const { START, launch, statusDoc } = require("../../tests/page/support.cjs");
const { serve } = require("../../tests/page/serve.cjs");

const numbers = process.argv.slice(2).filter((arg) => /^\d+$/.test(arg));
const SAMPLES = Number(numbers[0] ?? 40);
const IDLE = process.argv.includes("--idle");
const IDLE_MS = 60000;
const WARMUP = 8;
const UNCHANGED_GOAL_MS = 2;
const FRAME_MS = 16;
const MARK = "render-sample";

// The document: 200 shared folders (plus one chosen folder), 200 runtime
// requests over them and 1,000 activity entries.
function largeStatus() {
  const sources = Array.from({ length: 200 }, (_, i) => ({
    id: `s${i}`,
    name: `Folder ${i}`,
    root: `D:\\Shares\\Department ${i % 17}\\Folder ${i}`,
    paused: i % 11 === 0,
    observed: { files: Array.from({ length: i % 40 }, (_, f) => `file-${f}.csv`), skipped: i % 5, limited: i % 23 === 0 },
  }));
  const runtimeRequests = Array.from({ length: 200 }, (_, i) => ({
    id: `r${i}`,
    digest: `sha256:${i.toString(16).padStart(8, "0")}`,
    sourceId: `s${(i * 7) % 210}`,
    scope: i % 2 === 0 ? "folder" : "file",
    path: `reports/2025/${i}.csv`,
    runtimeName: `Runtime ${i}`,
    company: "Harbour Bakery",
    runtimeId: `rt-${i}`,
    publicKeyHash: `kh-${i}`,
    revision: i,
    maxAgeMs: 90000,
    approved: i % 3 === 0,
  }));
  const activity = Array.from({ length: 1000 }, (_, i) => ({ ok: i % 9 !== 0, at: START - (1000 - i) * 60000 }));
  return statusDoc({
    maxFileBytes: 26214400,
    selectedFolders: [{ id: "sel-1", name: "Invoices", root: "C:\\Invoices" }],
    sources,
    runtimeRequests,
    activity,
    cadrel: { configured: true, paused: false },
  });
}

// Three poll sequences, each a pair of documents answered in turn. Every
// answer is parsed from its JSON text, as the shell's reply is.
// - unchanged: the same content every poll, the usual case;
// - one row: one shared folder's skipped count goes back and forth;
// - every row: all times differ, so every date and every activity row is new.
function documentPairs() {
  const base = largeStatus();
  const oneRow = structuredClone(base);
  oneRow.sources[57].observed.skipped += 1;
  const everyRow = structuredClone(base);
  everyRow.lastSync += 1;
  everyRow.activity = everyRow.activity.map((entry) => ({ ...entry, at: entry.at + 1 }));
  const texts = (...docs) => docs.map((doc) => JSON.stringify(doc));
  return { unchanged: texts(base, base), oneRow: texts(base, oneRow), everyRow: texts(base, everyRow) };
}

// Injected into the real page before its own scripts: a shell stand-in that
// answers `status` from the current pair, a capture of the page's poll
// callback, and the sampler.
//
// A sample is one real poll: the captured 4000 ms callback asks for the
// status, the stand-in answers at once and the page renders in the promise
// callbacks of the same task. The sample waits for them by queueing far more
// promise steps than the poll takes, all still in that task, so the task's
// main-thread time is the poll's. With `layout` it also includes the style and
// layout work that must follow before the browser can paint.
function installSampler(pairs) {
  let pair = pairs.unchanged;
  let answered = 0;
  let poll = null;
  const setIntervalBefore = window.setInterval;
  window.setInterval = (callback, ms, ...rest) => {
    if (ms === 4000) {
      poll = callback;
      return 0;
    }
    return setIntervalBefore(callback, ms, ...rest);
  };
  window.__DUVOVU_IPC__ = Object.freeze({
    invoke: (command, { method }) => (method === "status"
      ? Promise.resolve(JSON.parse(pair[answered++ % 2]))
      : Promise.reject(`not part of the benchmark: ${method}`)),
  });
  const drain = async () => {
    for (let i = 0; i < 64; i += 1) {
      await null;
    }
  };
  window.__bench = {
    use(name) {
      pair = pairs[name];
      answered = 0;
    },
    pollEvery4s() {
      setIntervalBefore(poll, 4000);
    },
    async sample(layout) {
      const start = performance.now();
      poll();
      await drain();
      if (layout) {
        void document.body.offsetHeight;
      }
      return performance.now() - start;
    },
    // The floor: creating and inserting as many plain elements with text as
    // the three lists hold, replacing the previous batch. It tells how fast
    // this machine is at the DOM work any full rebuild of this document needs.
    floor() {
      const start = performance.now();
      const count = document.querySelectorAll("#sources *, #runtime-list *, #activity-list *").length;
      let host = document.getElementById("bench-floor");
      if (host === null) {
        host = document.createElement("div");
        host.id = "bench-floor";
        document.body.append(host);
      }
      const rows = [];
      for (let i = 0; i < count; i += 1) {
        const node = document.createElement("small");
        node.textContent = `Row ${i} ${start}`;
        rows.push(node);
      }
      host.replaceChildren(...rows);
      void document.body.offsetHeight;
      return Promise.resolve(performance.now() - start);
    },
    counts: () => ({
      elements: document.querySelectorAll("#sources *, #runtime-list *, #activity-list *").length,
      sources: document.querySelectorAll("#sources .source").length,
      runtime: document.querySelectorAll("#runtime-list .source").length,
      activity: document.querySelectorAll("#activity-list .activity-row").length,
    }),
  };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const p90 = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length * 0.9)];

// Runs the samples in the page; returns wall-clock times in ms.
function runSamples(page, what) {
  return page.evaluate(async ([n, warmup, kind, layout, mark]) => {
    const wall = [];
    for (let i = 0; i < n + warmup; i += 1) {
      const ms = await new Promise((resolve) => {
        setTimeout(() => {
          if (i >= warmup) {
            performance.mark(mark);
          }
          const sample = kind === "floor" ? window.__bench.floor() : window.__bench.sample(layout);
          sample.then(resolve);
        }, 5);
      });
      if (i >= warmup) {
        wall.push(ms);
      }
    }
    return wall;
  }, [SAMPLES, WARMUP, what.kind, what.layout, MARK]);
}

// Thread CPU time (ms) of each task that holds one of our marks.
function taskTimes(trace) {
  const events = JSON.parse(trace.toString()).traceEvents;
  const tasks = events.filter((e) => e.ph === "X" && e.cat === "toplevel" && e.tdur !== undefined);
  // A mark whose task the trace did not close in time is left out.
  return events.filter((e) => e.name === MARK)
    .map((mark) => tasks.find((t) => t.tid === mark.tid && t.ts <= mark.ts && mark.ts <= t.ts + t.dur))
    .filter((task) => task !== undefined)
    .map((task) => task.tdur / 1000);
}

async function main() {
  const { server, origin } = await serve();
  const browser = await launch();
  try {
    const page = await browser.newPage({ viewport: { width: 1040, height: 790 } });
    await page.addInitScript(installSampler, documentPairs());
    await page.goto(`${origin}/`);
    await page.waitForFunction(() => window.__bench.counts().activity === 1000);
    const counts = await page.evaluate(() => window.__bench.counts());
    console.log(`Chromium ${browser.version()}: ${counts.sources} folder rows, ${counts.runtime} runtime requests, `
      + `${counts.activity} activity rows (${counts.elements} elements); ${SAMPLES} polls each`);

    const runs = [
      { label: "unchanged poll", kind: "unchanged", goal: UNCHANGED_GOAL_MS },
      { label: "one changed row", kind: "oneRow", goal: FRAME_MS },
      { label: "every row changed", kind: "everyRow" },
      { label: "floor (plain elements)", kind: "floor", layout: true },
    ];
    for (const run of runs) {
      for (const layout of run.kind === "floor" ? [true] : [false, true]) {
        if (run.kind !== "floor") {
          await page.evaluate((kind) => window.__bench.use(kind), run.kind);
        }
        await browser.startTracing(page, { categories: ["toplevel", "blink.user_timing"] });
        const wall = await runSamples(page, { kind: run.kind, layout });
        const cpu = taskTimes(await browser.stopTracing());
        const label = `${run.label}${layout && run.kind !== "floor" ? " + style + layout" : ""}`;
        const goal = layout && run.goal !== undefined ? (median(cpu) < run.goal ? `  (goal < ${run.goal} ms: met)` : `  (goal < ${run.goal} ms: MISSED)`) : "";
        console.log(`${label.padEnd(36)} main-thread CPU median ${median(cpu).toFixed(2)} ms, p90 ${p90(cpu).toFixed(2)} ms; `
          + `wall median ${median(wall).toFixed(2)} ms${goal}`);
      }
    }
    if (IDLE) {
      await idle(page);
    }
  } finally {
    await browser.close();
    server.close();
  }
}

async function idle(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  const busy = async () => (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "TaskDuration").value;
  await page.evaluate(() => window.__bench.use("unchanged"));
  await page.evaluate(() => window.__bench.pollEvery4s());
  const before = await busy();
  await new Promise((resolve) => setTimeout(resolve, IDLE_MS));
  const seconds = (await busy()) - before;
  console.log(`idle, ${IDLE_MS / 1000} s of polls with the unchanged document: renderer main thread busy `
    + `${(seconds * 1000).toFixed(0)} ms, ${((seconds * 1000 * 100) / IDLE_MS).toFixed(2)} % of one core`);
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 2;
});
