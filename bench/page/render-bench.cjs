"use strict";
// Times the page's full render of a large status document (200 shared
// folders, 200 runtime requests, 1,000 activity entries) in headless
// Chromium. The goal is one frame: under 16 ms.
//
// Each sample runs in a task of its own. Besides wall-clock time, the figure
// that counts is the main thread's CPU time for that task (from Chromium's
// trace), which stays meaningful on a busy build machine where wall-clock
// time mostly measures waiting for a core. A "floor" sample creates and
// inserts as many plain elements as the lists hold; render ÷ floor says how
// close the render is to the least DOM work this document can cost, on any
// machine.
//
// Run: node bench/page/render-bench.cjs [samples]

const { START, launch, statusDoc } = require("../../tests/page/support.cjs");
const { serve } = require("../../tests/page/serve.cjs");

const SAMPLES = Number(process.argv[2] ?? 40);
const WARMUP = 8;
const BUDGET_MS = 16;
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

// Two versions of the document whose times all differ, answered in turn, so
// no sample profits from dates formatted by the render before it.
function largeStatusPair() {
  const first = largeStatus();
  const second = largeStatus();
  second.lastSync += 1;
  second.activity = second.activity.map((entry) => ({ ...entry, at: entry.at + 1 }));
  return [first, second];
}

// Injected into the real page before its own scripts: a shell stand-in that
// answers `status` and `refresh` with the documents, and the sampler.
//
// "Check connection" runs the page's action wrapper: it disables every
// button, awaits the answer, renders it in full and applies the enabling
// rules. A mutation observer fires right after that synchronous pass, so a
// sample is the whole action, an upper bound for render() alone. With
// `layout` it also includes the style and layout work that must follow
// before the browser can paint.
function installSampler(docs) {
  let answered = 0;
  window.__DUVOVU_IPC__ = Object.freeze({
    invoke: (command, { method }) => (method === "status" || method === "refresh"
      ? Promise.resolve(docs[answered++ % docs.length])
      : Promise.reject(`not part of the benchmark: ${method}`)),
  });
  window.__bench = {
    sample(layout) {
      return new Promise((resolve) => {
        const observer = new MutationObserver(() => {
          observer.disconnect();
          if (layout) {
            void document.body.offsetHeight;
          }
          resolve(performance.now() - start);
        });
        observer.observe(document.getElementById("activity-list"), { childList: true });
        const start = performance.now();
        document.getElementById("refresh").click();
      });
    },
    // The floor: creating and inserting as many plain elements with text as
    // the three lists hold, replacing the previous batch. It tells how fast
    // this machine is at the DOM work any render of this document needs.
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
  return page.evaluate(async ([n, warmup, kind, mark]) => {
    const wall = [];
    for (let i = 0; i < n + warmup; i += 1) {
      const ms = await new Promise((resolve) => {
        setTimeout(() => {
          if (i >= warmup) {
            performance.mark(mark);
          }
          const sample = kind === "floor" ? window.__bench.floor() : window.__bench.sample(kind === "layout");
          sample.then(resolve);
        }, 5);
      });
      if (i >= warmup) {
        wall.push(ms);
      }
    }
    return wall;
  }, [SAMPLES, WARMUP, what, MARK]);
}

// Thread CPU time (ms) of each task that holds one of our marks.
function taskTimes(trace) {
  const events = JSON.parse(trace.toString()).traceEvents;
  const tasks = events.filter((e) => e.ph === "X" && e.cat === "toplevel" && e.tdur !== undefined);
  return events.filter((e) => e.name === MARK).map((mark) => {
    const task = tasks.find((t) => t.tid === mark.tid && t.ts <= mark.ts && mark.ts <= t.ts + t.dur);
    return task.tdur / 1000;
  });
}

async function main() {
  const { server, origin } = await serve();
  const browser = await launch();
  try {
    const page = await browser.newPage({ viewport: { width: 1040, height: 790 } });
    await page.addInitScript(installSampler, largeStatusPair());
    await page.goto(`${origin}/`);
    await page.waitForFunction(() => !document.getElementById("refresh").disabled);
    const counts = await page.evaluate(() => window.__bench.counts());
    console.log(`Chromium ${browser.version()}: ${counts.sources} folder rows, ${counts.runtime} runtime requests, `
      + `${counts.activity} activity rows (${counts.elements} elements); ${SAMPLES} samples each`);

    const cpuMedians = {};
    const labels = { render: "render", layout: "render + style + layout", floor: "floor (plain elements)" };
    for (const what of ["render", "layout", "floor"]) {
      await browser.startTracing(page, { categories: ["toplevel", "blink.user_timing"] });
      const wall = await runSamples(page, what);
      const cpu = taskTimes(await browser.stopTracing());
      cpuMedians[what] = median(cpu);
      console.log(`${labels[what].padEnd(24)} main-thread CPU median ${median(cpu).toFixed(1)} ms, p90 ${p90(cpu).toFixed(1)} ms; wall median ${median(wall).toFixed(1)} ms`);
    }
    const render = cpuMedians.render;
    console.log(`render costs ${(render / cpuMedians.floor).toFixed(2)} × the floor on this machine`);
    console.log(render < BUDGET_MS ? `render is within the ${BUDGET_MS} ms frame budget` : `render is OVER the ${BUDGET_MS} ms frame budget`);
  } finally {
    await browser.close();
    server.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 2;
});
