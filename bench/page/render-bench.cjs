"use strict";
// Times the page's full render of a large status document (200 shared
// folders, 200 runtime requests, 1,000 activity entries) in headless
// Chromium. The goal is one frame: under 16 ms.
//
// Each sample runs in a task of its own. Besides wall-clock time, the figure
// that counts is the main thread's CPU time for that task (from Chromium's
// trace), which stays meaningful on a busy build machine where wall-clock
// time mostly measures waiting for a core.
//
// Run: node bench/page/render-bench.cjs [samples]

const path = require("node:path");
const { launch } = require("../../tests/page/support.cjs");
const { serve } = require("../../tests/page/serve.cjs");

const SAMPLES = Number(process.argv[2] ?? 40);
const WARMUP = 8;
const BUDGET_MS = 16;
const MARK = "render-sample";

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const p90 = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length * 0.9)];

// Runs the samples in the page; returns wall-clock times in ms.
function runSamples(page, layout) {
  return page.evaluate(async ([n, warmup, withLayout, mark]) => {
    const wall = [];
    for (let i = 0; i < n + warmup; i += 1) {
      const ms = await new Promise((resolve) => {
        setTimeout(() => {
          if (i >= warmup) {
            performance.mark(mark);
          }
          window.__bench.sample(withLayout).then(resolve);
        }, 5);
      });
      if (i >= warmup) {
        wall.push(ms);
      }
    }
    return wall;
  }, [SAMPLES, WARMUP, layout, MARK]);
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
    await page.addInitScript({ path: path.join(__dirname, "large-status.js") });
    await page.goto(`${origin}/`);
    await page.waitForFunction(() => !document.getElementById("refresh").disabled);
    const counts = await page.evaluate(() => window.__bench.counts());
    console.log(`Chromium ${browser.version()}: ${counts.sources} folder rows, ${counts.runtime} runtime requests, ${counts.activity} activity rows; ${SAMPLES} samples each`);

    let verdict = true;
    for (const layout of [false, true]) {
      await browser.startTracing(page, { categories: ["toplevel", "blink.user_timing"] });
      const wall = await runSamples(page, layout);
      const cpu = taskTimes(await browser.stopTracing());
      const label = layout ? "render + style + layout" : "render";
      console.log(`${label.padEnd(24)} main-thread CPU median ${median(cpu).toFixed(1)} ms, p90 ${p90(cpu).toFixed(1)} ms; wall median ${median(wall).toFixed(1)} ms`);
      if (!layout) {
        verdict = median(cpu) < BUDGET_MS;
      }
    }
    console.log(verdict ? `render is within the ${BUDGET_MS} ms frame budget` : `render is OVER the ${BUDGET_MS} ms frame budget`);
    process.exitCode = verdict ? 0 : 1;
  } finally {
    await browser.close();
    server.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 2;
});
