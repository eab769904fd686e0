"use strict";
// A recording agent for the desktop tests, placed as sidecar/agent.cjs in a
// test layout. Its scenario is sidecar/scenario.json:
//
//   record          file that gets one JSON line per event (start, request, reply)
//   proxy           path of the development agent to run behind us; every line
//                   is passed through unchanged and only recorded here (for
//                   "status", with the number of its runtime requests)
//   proxySpeed      (proxy only) the development agent's DUVOVU_DEVAGENT_SPEED
//   shareList       (proxy only) a file of folder paths, one a line (its path
//                   relative to the layout's folder), read every
//                   100 ms once the host's "initialize" has succeeded: we
//                   connect the agent as a business and share each new folder
//                   ourselves, with requests of our own the host never sees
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
  const env = { ...process.env };
  if (scenario.proxySpeed) env.DUVOVU_DEVAGENT_SPEED = String(scenario.proxySpeed);
  const agent = spawn(process.execPath, [scenario.proxy], { stdio: ["pipe", "pipe", "inherit"], env });
  const methods = new Map();
  // Our own requests, numbered far above the host's.
  const own = new Map();
  let ownId = 1e9;
  const ownCall = (method, value) => new Promise((resolve) => {
    own.set(++ownId, resolve);
    agent.stdin.write(JSON.stringify({ id: ownId, method, value }) + "\n");
  });
  const shareListed = async (list) => {
    let shared = 0;
    for (;;) {
      const folders = fs.existsSync(list) ? fs.readFileSync(list, "utf8").split("\n").filter(Boolean) : [];
      for (; shared < folders.length; shared++) {
        if (shared === 0) {
          await ownCall("pair", { url: "https://corvanta.example.com", code: "CORV-B7K2-9QX4", name: "Test computer" });
        }
        await ownCall("selectFolder", { path: folders[shared] });
        const { result: status } = await ownCall("status", null);
        const chosen = status.selectedFolders.find((f) => f.root === fs.realpathSync(folders[shared]));
        await ownCall("source", { id: chosen.id, action: "share", deviceId: status.connection.deviceId });
        record({ event: "shared", folder: folders[shared] });
      }
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  };
  readline.createInterface({ input: agent.stdout }).on("line", (line) => {
    const response = parse(line);
    if (response && own.has(response.id)) {
      own.get(response.id)(response);
      own.delete(response.id);
      return;
    }
    if (response && methods.has(response.id)) {
      const method = methods.get(response.id);
      const entry = { event: "reply", method, ok: !("error" in response) };
      if (method === "status" && entry.ok) entry.requests = (response.result?.runtimeRequests ?? []).length;
      record(entry);
      methods.delete(response.id);
      if (method === "initialize" && entry.ok && scenario.shareList) {
        shareListed(path.resolve(__dirname, "..", scenario.shareList));
      }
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
