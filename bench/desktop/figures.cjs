"use strict";
// Whole-process figures of the desktop host, measured on the real program
// with the development agent behind the recording agent of the desktop tests:
//
//   start   launch to the first status rendered: the page shows it and the
//           frame showing it has been drawn (from a build with the start-up
//           trace, DUVOVU_STARTUP_TRACE; without it, to the first status
//           coming back from the agent), median of runs; against the floor,
//           a bare GTK window with a WebKitGTK view that shows the same page
//           the same way and answers its status at once (web_floor.cpp), run
//           alternately with the host in the same session; with the CPU time
//           all processes spent until then, which does not depend on how
//           busy the machine is; and when each step was reached
//   memory  PSS of the host and its web view processes after an idle time
//           (the agent is listed apart), and their private memory (USS): what
//           they cost beyond libraries shared with others; in three cases:
//           window shown, window shown and then closed (hidden), and started
//           with --background and never shown
//   cpu     CPU time of the same processes over that idle time
//
// Run inside a desktop session: bench/desktop/figures.sh <build dir> [starts] [idle seconds]
const fs = require("node:fs");
const { spawn } = require("node:child_process");
const s = require("../../tests/desktop/support.cjs");

const RUNS = Number(process.argv[2] ?? 5);
const IDLE_MS = Number(process.argv[3] ?? 60) * 1000;
const CLOCK_TICKS = 100;

const loadAverage = () => fs.readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");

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
    anonKiB: kib("Pss_Anon"),
    cpuTicks: Number(fields[11]) + Number(fields[12]),
    startTicks: Number(fields[19]),
  };
}

// The host and every process below it, with the agent (and what it started) apart.
function processTree(hostPid, agentPid) {
  const host = [];
  const agent = [];
  const walk = (pid, bucket) => {
    const target = pid === agentPid ? agent : bucket;
    try {
      target.push(describe(pid));
    } catch {
      return;  // ended meanwhile
    }
    for (const child of children(pid)) walk(child, target);
  };
  walk(hostPid, host);
  return { host, agent };
}

const isWebEngine = (p) => p.name.startsWith("WebKit");
const mib = (kib) => (kib / 1024).toFixed(1);
const sum = (list, key) => list.reduce((total, p) => total + p[key], 0);
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

// Starts the host; `trace` collects the start-up trace points as
// milliseconds after the launch.
function launch(args) {
  const layout = s.makeLayout("bench", { scenario: { proxy: s.DEV_AGENT } });
  const begin = Date.now();
  const beginNs = process.hrtime.bigint();
  const host = s.startHost(layout, args);
  const trace = new Map();
  readTrace(host, beginNs, trace);
  return { layout, host, begin, trace };
}

const FLOOR = `${s.BUILD}/bench-bin/duvovu-web-floor`;
const RENDERED = "first status rendered";

// Reads the start-up trace from `child`'s stderr into `trace`, as
// milliseconds after `beginNs`.
function readTrace(child, beginNs, trace) {
  let pending = "";
  child.stderr.on("data", (chunk) => {
    pending += chunk;
    const lines = pending.split("\n");
    pending = lines.pop();
    for (const line of lines) {
      const match = line.match(/^duvovu-trace (\d+) (.+)$/);
      if (match) trace.set(match[2], Number(BigInt(match[1]) * 1000n - beginNs) / 1e6);
    }
  });
}

// One start of the floor, to its first status rendered.
async function floorStart() {
  const home = fs.mkdtempSync(`${s.BUILD}/desktop-tests/floor-`);
  const beginNs = process.hrtime.bigint();
  const child = spawn(FLOOR, [], {
    env: { PATH: process.env.PATH, DISPLAY: process.env.DISPLAY, DBUS_SESSION_BUS_ADDRESS: process.env.DBUS_SESSION_BUS_ADDRESS,
           HOME: home, XDG_CONFIG_HOME: `${home}/.config`, XDG_CACHE_HOME: `${home}/.cache`, XDG_DATA_HOME: `${home}/.local` },
    stdio: ["ignore", "ignore", "pipe"],
  });
  const trace = new Map();
  readTrace(child, beginNs, trace);
  const exited = new Promise((resolve) => child.on("exit", resolve));
  const ms = await s.waitFor("the floor's first status rendered", () => trace.get(RENDERED), 60000, 5);
  child.kill("SIGKILL");
  await exited;
  fs.rmSync(home, { recursive: true, force: true, maxRetries: 300, retryDelay: 100 });
  return { ms, trace };
}

const firstEvent = (layout, event, method) =>
  layout.events().find((e) => e.event === event && e.method === method && (event !== "reply" || e.ok));

async function startUntilStatus(args = [], { rendered = false } = {}) {
  const run = launch(args);
  const reply = await s.waitFor("the first status reply", () => firstEvent(run.layout, "reply", "status"), 60000, 5);
  if (rendered) await s.waitFor("the first status rendered", () => run.trace.has(RENDERED), 60000, 5);
  const events = run.layout.events();
  const agentPid = events.find((e) => e.event === "start").pid;
  const tree = processTree(run.host.pid, agentPid);
  const cpuMs = ((sum(tree.host, "cpuTicks") + sum(tree.agent, "cpuTicks")) * 1000) / CLOCK_TICKS;
  // The recording agent's own clock marks what the host's trace cannot see.
  const seen = (label, event) => event && run.trace.set(label, event.at - run.begin);
  seen("agent script running (recording agent)", events.find((e) => e.event === "start"));
  seen("agent got initialize (recording agent)", firstEvent(run.layout, "request", "initialize"));
  seen("agent got the first status (recording agent)", firstEvent(run.layout, "request", "status"));
  seen("first status answered (recording agent)", reply);
  // When the web engine's processes began, from the kernel's 10 ms clock.
  for (const p of tree.host.slice(1).filter(isWebEngine)) {
    run.trace.set(`${p.name} process began (kernel, 10 ms steps)`, ((p.startTicks - tree.host[0].startTicks) * 1000) / CLOCK_TICKS);
  }
  // A first answer handed over before the agent had the request was the
  // host's "starting": the page then waits for its quick retry.
  const handed = run.trace.get("first status handed to the page");
  const asked = run.trace.get("agent got the first status (recording agent)");
  const answeredStarting = handed !== undefined && asked !== undefined && handed < asked;
  return { ...run, agentPid, ms: rendered ? run.trace.get(RENDERED) : reply.at - run.begin, cpuMs, answeredStarting };
}

async function stop(run) {
  const everything = processTree(run.host.pid, run.agentPid);
  await s.stopHost(run.host);
  // Removing the layout while its web engine and agent processes still end
  // would race them; they end on their own once the host has gone.
  const pids = [...everything.host, ...everything.agent].map((p) => p.pid);
  await s.waitFor("the host's processes to end", () => pids.every((pid) => !s.alive(pid)), 60000);
  run.layout.remove();
}

async function startFigures() {
  const starts = [];
  const cpu = [];
  const traces = [];
  const floors = [];
  const floorTraces = [];
  // Without the trace the host cannot tell when the page has rendered, and
  // the floor cannot report at all.
  const traced = fs.existsSync(FLOOR);
  const loadBefore = loadAverage();
  let answeredStarting = 0;
  const hostStart = async () => {
    const run = await startUntilStatus([], { rendered: traced });
    if (run.answeredStarting) answeredStarting += 1;
    starts.push(Math.round(run.ms));
    cpu.push(Math.round(run.cpuMs));
    traces.push(run.trace);
    await stop(run);
  };
  const floorRun = async () => {
    const run = await floorStart();
    floors.push(Math.round(run.ms));
    floorTraces.push(run.trace);
  };
  for (let i = 0; i < RUNS; i++) {
    // Alternately first, so neither always runs on the other's warm caches.
    const pair = i % 2 === 0 ? [hostStart, floorRun] : [floorRun, hostStart];
    for (const step of pair) if (traced || step === hostStart) await step();
  }
  const end = traced ? "first status rendered" : "first status answered";
  console.log(`launch to ${end}, window shown: median ${median(starts)} ms  (runs: ${starts.join(", ")} ms)`);
  if (traced) {
    console.log(`floor, bare GTK window with the same web view and page: median ${median(floors)} ms  (runs: ${floors.join(", ")} ms)`);
    const ratios = starts.map((ms, i) => ms / floors[i]);
    console.log(`host / floor: ${(median(starts) / median(floors)).toFixed(2)} of the medians  (pairs: ${ratios.map((r) => r.toFixed(2)).join(", ")})`);
  } else {
    console.log(`no floor: ${FLOOR} is built only with the start-up trace (DUVOVU_STARTUP_TRACE)`);
  }
  console.log(`CPU time until then, all processes: median ${median(cpu)} ms  (runs: ${cpu.join(", ")} ms)`);
  if (traced) console.log(`first status answered "starting" (agent not ready yet): ${answeredStarting} of ${RUNS} starts`);
  console.log(`load average before: ${loadBefore}, after: ${loadAverage()}`);
  if (process.env.FIGURES_CPUS) console.log(`pinned to CPUs ${process.env.FIGURES_CPUS}`);
  printSteps("start-up steps, ms after launch (median of runs):", traces);
  if (traced) printSteps("floor steps, ms after launch (median of runs):", floorTraces);
}

function printSteps(title, traces) {
  const names = new Set(traces.flatMap((trace) => [...trace.keys()]));
  if (names.size === 0) return;
  const rows = [...names].map((name) => {
    const values = traces.map((trace) => trace.get(name)).filter((v) => v !== undefined);
    return { name, ms: median(values), runs: values.length };
  });
  rows.sort((a, b) => a.ms - b.ms);
  console.log(`\n${title}`);
  for (const row of rows) {
    const note = row.runs < traces.length ? `  (${row.runs} of ${traces.length} runs)` : "";
    console.log(`  ${row.ms.toFixed(0).padStart(6)}  ${row.name}${note}`);
  }
}

// Hides the shown window the way the title bar's close button does.
async function closeWindow(run) {
  const id = await s.shownWindow(run.host.pid);
  await s.tool(s.PROBE, ["close", id]);
  await s.waitFor("the window to be hidden", async () => (await s.hostWindows(run.host.pid, { visibleOnly: true })).length === 0);
}

const cases = [
  ["window shown", async () => startUntilStatus()],
  ["window shown, then closed (hidden)", async () => {
    const run = await startUntilStatus();
    await closeWindow(run);
    return run;
  }],
  ["--background, never shown", async () => {
    const run = launch(["--background"]);
    await s.waitFor("the agent to answer initialize", () => firstEvent(run.layout, "reply", "initialize"), 60000);
    return { ...run, agentPid: run.layout.events().find((e) => e.event === "start").pid };
  }],
];

async function idleFigures(label, start) {
  const loadBefore = loadAverage();
  const run = await start();
  const before = processTree(run.host.pid, run.agentPid);
  await s.sleep(IDLE_MS);
  const after = processTree(run.host.pid, run.agentPid);
  const seconds = IDLE_MS / 1000;
  const cpu = (list, earlier) =>
    ((100 * (sum(list, "cpuTicks") - sum(earlier, "cpuTicks"))) / CLOCK_TICKS / seconds).toFixed(2);
  const line = (label, list) =>
    `  ${label.padEnd(24)} PSS ${mib(sum(list, "pssKiB")).padStart(7)} MiB (anonymous ${mib(sum(list, "anonKiB")).padStart(6)}), USS ${mib(sum(list, "ussKiB")).padStart(7)} MiB`;
  console.log(`\n${label}, after ${seconds} s idle (load average before ${loadBefore}, after ${loadAverage()}):`);
  for (const p of after.host) console.log(line(`${p.name} (${p.pid})`, [p]));
  for (const [i, p] of after.agent.entries()) console.log(line(`${p.name} (${i === 0 ? "recording proxy" : p.pid})`, [p]));
  const webEngine = after.host.filter(isWebEngine);
  console.log(`  web engine processes: ${webEngine.length === 0 ? "none" : webEngine.map((p) => p.name).join(", ")}`);
  console.log(`${line("host + web view", after.host)}, CPU ${cpu(after.host, before.host)} % of one core`);
  // The first agent process is the tests' recording proxy, not part of the product.
  const agent = after.agent.slice(1);
  console.log(`${line("agent", agent)}, CPU ${cpu(agent, before.agent.slice(1))} % of one core`);
  const all = (tree) => [...tree.host, ...tree.agent.slice(1)];
  console.log(`${line("host + web view + agent", all(after))}, CPU ${cpu(all(after), all(before))} % of one core`);
  await stop(run);
}

async function main() {
  console.log(`build: ${s.BUILD}; ${RUNS} starts, ${IDLE_MS / 1000} s idle`);
  await startFigures();
  // `figures.sh DIR N 0`: the start-up figures only.
  if (IDLE_MS === 0) return;
  for (const [label, start] of cases) {
    if (label.includes("closed") && !fs.existsSync(s.PROBE)) {
      console.log(`\n${label}: skipped (no ${s.PROBE}; build duvovu-desktop-probe)`);
      continue;
    }
    await idleFigures(label, start);
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
