"use strict";
// A recording agent for the desktop tests, placed as sidecar/agent.cjs in a
// test layout. Its scenario is sidecar/scenario.json:
//
//   record          file that gets one JSON line per event (start, request, reply)
//   proxy           path of the development agent to run behind us; every line
//                   is passed through unchanged and only recorded here
//   ignoreShutdown  (stand-in only) from "shutdown" on, read every request and
//                   answer none
//   answerShutdownAfterMs  (stand-in only) as ignoreShutdown, but answer
//                   "shutdown" this many milliseconds late, then end
//   initializeDelayMs  (stand-in only) answer "initialize" this much later
//   status          (stand-in only) members added to every status answer
//
// Without `proxy` it answers on its own: "status" with the document of a
// computer that is not connected (and the pause state), "pause" by storing the
// value, every other method with an empty object; "shutdown" is answered and
// ends it.
// The storage key in "initialize" is never recorded.
const fs = require("node:fs");
const path = require("node:path");
const readline = require("node:readline");
const { spawn } = require("node:child_process");

const scenario = JSON.parse(fs.readFileSync(path.join(__dirname, "scenario.json"), "utf8"));

function record(entry) {
  fs.appendFileSync(scenario.record, JSON.stringify({ at: Date.now(), pid: process.pid, ...entry }) + "\n");
}

function parse(line) {
  try {
    return JSON.parse(line);
  } catch {
    return null;
  }
}

function recordRequest(request) {
  if (!request) return;
  const entry = { event: "request", method: request.method };
  if (request.method !== "initialize") entry.value = request.value;
  record(entry);
}

record({ event: "start" });
const input = readline.createInterface({ input: process.stdin });

if (scenario.proxy) {
  const agent = spawn(process.execPath, [scenario.proxy], { stdio: ["pipe", "pipe", "inherit"] });
  const methods = new Map();
  readline.createInterface({ input: agent.stdout }).on("line", (line) => {
    const response = parse(line);
    if (response && methods.has(response.id)) {
      record({ event: "reply", method: methods.get(response.id), ok: !("error" in response) });
      methods.delete(response.id);
    }
    process.stdout.write(line + "\n");
  });
  input.on("line", (line) => {
    const request = parse(line);
    recordRequest(request);
    if (request) methods.set(request.id, request.method);
    agent.stdin.write(line + "\n");
  });
  input.on("close", () => agent.stdin.end());
  agent.on("exit", (code) => process.exit(code ?? 1));
} else {
  let paused = false;
  let hung = false;
  const answer = (id, result) => process.stdout.write(JSON.stringify({ id, result }) + "\n");
  input.on("line", (line) => {
    const request = parse(line);
    recordRequest(request);
    if (!request || hung) return;
    switch (request.method) {
      case "initialize":
        setTimeout(() => answer(request.id, {}), scenario.initializeDelayMs ?? 0);
        break;
      case "status":
        answer(request.id, {
          connected: false,
          paused,
          maxFileBytes: 0,
          selectedFolders: [],
          sources: [],
          runtimeRequests: [],
          activity: [],
          cadrel: { configured: false, companyVerified: false, code: "not_configured", writesEnabled: false, paused: false },
          ...scenario.status,
        });
        break;
      case "pause":
        paused = request.value === true;
        answer(request.id, {});
        break;
      case "shutdown": {
        const late = scenario.answerShutdownAfterMs;
        hung = Boolean(scenario.ignoreShutdown) || late !== undefined;
        const end = () => process.stdout.write(JSON.stringify({ id: request.id, result: {} }) + "\n", () => process.exit(0));
        if (late !== undefined) setTimeout(end, late);
        else if (!hung) end();
        break;
      }
      default:
        answer(request.id, {});
    }
  });
}
