"use strict";
// Whole-process figures of the desktop host, measured on the real program
// with the development agent behind the recording agent of the desktop tests:
//
//   start   launch to the first status the page asked for coming back from
//           the agent (the page renders it in the same task), median of runs;
//           with the CPU time all processes spent until then, which does not
//           depend on how busy the machine is
//   memory  PSS of the host and its web view processes after 60 s with the
//           window shown (the agent is listed apart), and their private
//           memory (USS): what they cost beyond libraries shared with others
//   cpu     CPU time of the same processes over 60 s with the window hidden
//
// Run inside a desktop session: bench/desktop/figures.sh <build dir>
const fs = require("node:fs");
const path = require("node:path");
const s = require("../../tests/desktop/support.cjs");

const RUNS = Number(process.env.STARTS ?? 5);
const IDLE_MS = Number(process.env.IDLE_SECONDS ?? 60) * 1000;
const CLOCK_TICKS = 100;

function children(pid) {
  const found = [];
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      if (Number(fields[1]) === pid) found.push(Number(entry));
    } catch {}
  }
  return found;
}

function describe(pid) {
  const name = fs.readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
  const kib = (key) => Number((rollup.match(new RegExp(`^${key}:\\s+(\\d+)`, "m")) || [])[1] ?? 0);
  return {
    pid,
    name,
    pssKiB: kib("Pss"),
    ussKiB: kib("Private_Clean") + kib("Private_Dirty"),
    cpuTicks: Number(fields[11]) + Number(fields[12]),
  };
}

// The host and every process below it, with the agent (and what it started) apart.
function processTree(hostPid, agentPid) {
  const host = [];
  const agent = [];
  const walk = (pid, bucket) => {
    const target = pid === agentPid ? agent : bucket;
    target.push(describe(pid));
    for (const child of children(pid)) walk(child, target);
  };
  walk(hostPid, host);
  return { host, agent };
}

const mib = (kib) => (kib / 1024).toFixed(1);
const sum = (list, key) => list.reduce((total, p) => total + p[key], 0);

async function startUntilStatus(args = []) {
  const layout = s.makeLayout("bench", { scenario: { proxy: s.DEV_AGENT } });
  const begin = Date.now();
  const host = s.startHost(layout, args);
  const reply = await s.waitFor("the first status reply", () =>
    layout.events().find((e) => e.event === "reply" && e.method === "status" && e.ok), 60000, 5);
  const agentPid = layout.events().find((e) => e.event === "start").pid;
  const tree = processTree(host.pid, agentPid);
  const cpuMs = ((sum(tree.host, "cpuTicks") + sum(tree.agent, "cpuTicks")) * 1000) / CLOCK_TICKS;
  return { layout, host, agentPid, ms: reply.at - begin, cpuMs };
}

async function main() {
  const starts = [];
  const cpu = [];
  for (let i = 0; i < RUNS; i++) {
    const run = await startUntilStatus();
    starts.push(run.ms);
    cpu.push(Math.round(run.cpuMs));
    await s.stopHost(run.host);
    run.layout.remove();
  }
  const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
  console.log(`start to first status: median ${median(starts)} ms  (runs: ${starts.join(", ")} ms)`);
  console.log(`CPU time until then, all processes: median ${median(cpu)} ms  (runs: ${cpu.join(", ")} ms)`);
  console.log(`machine load average at the end: ${fs.readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ")}`);

  for (const [label, args] of [["window shown", []], ["window hidden", ["--background"]]]) {
    const run = await startUntilStatus(args);
    const agentPid = run.agentPid;
    const before = processTree(run.host.pid, agentPid);
    await s.sleep(IDLE_MS);
    const after = processTree(run.host.pid, agentPid);
    const seconds = IDLE_MS / 1000;
    const cpu = (list, earlier) =>
      ((100 * (sum(list, "cpuTicks") - sum(earlier, "cpuTicks"))) / CLOCK_TICKS / seconds).toFixed(2);
    console.log(`\n${label}, after ${seconds} s idle:`);
    for (const p of after.host) {
      console.log(`  ${p.name.padEnd(22)} PSS ${mib(p.pssKiB).padStart(7)} MiB, USS ${mib(p.ussKiB).padStart(7)} MiB`);
    }
    console.log(`  host + web view        PSS ${mib(sum(after.host, "pssKiB")).padStart(7)} MiB, USS ${mib(sum(after.host, "ussKiB")).padStart(7)} MiB, CPU ${cpu(after.host, before.host)} % of one core`);
    console.log(`  agent (apart)          PSS ${mib(sum(after.agent, "pssKiB")).padStart(7)} MiB, CPU ${cpu(after.agent, before.agent)} % of one core`);
    await s.stopHost(run.host);
    run.layout.remove();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
