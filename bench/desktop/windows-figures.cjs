"use strict";
// The Windows host's start-up figure under Wine, with the development agent
// on bridge-node.exe and the Chromium-backed WebView2 test runtime: launch to
// the first status document handed to the page (PostWebMessageAsJson; the
// page renders it in the same task, as in the Linux figure), median of runs,
// with the load average. Run by bench/desktop/windows-figures.sh.
const fs = require("node:fs");
const { startBroker, stopBroker } = require("../../tests/windows/chromium-broker.cjs");
const h = require("../../tests/windows/windows-host.cjs");

const RUNS = Number(process.argv[2] ?? 5);
const loadAverage = () => fs.readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const firstStatus = () => h.logLines().some((line) => line.startsWith("post json ") && line.includes('"connected":'));

(async () => {
  const broker = await startBroker();
  h.useBroker(broker);
  const starts = [];
  try {
    for (let run = 0; run < RUNS; run++) {
      const began = performance.now();
      const host = h.launchHost();
      // Polled often: the figure is seconds, the step 5 ms.
      const deadline = began + h.PATIENCE_MS;
      while (!firstStatus() && performance.now() < deadline) await h.sleep(5);
      const ms = Math.round(performance.now() - began);
      await host.close();
      if (!firstStatus()) throw new Error("no first status within the patience");
      starts.push(ms);
      console.log(`run ${run + 1}: ${ms} ms  (load ${loadAverage()})`);
    }
  } finally {
    await stopBroker(broker);
  }
  console.log(`launch to first status under Wine, window shown: median ${median(starts)} ms  (runs: ${starts.join(", ")} ms; load ${loadAverage()})`);
})().catch((error) => {
  console.error(error.message);
  process.exit(1);
});
