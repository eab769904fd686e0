'use strict';
// A stand-in agent that answers what the test says. It lives at
// <install>/sidecar/agent.cjs and keeps two files in <install>:
//   script.json    read before every answer, so a test can change it between
//                  calls: {"results": {method: value}, "errors": {method: text}};
//                  a method named in neither answers null;
//   received.jsonl every request line exactly as it arrived.
// The gateway suites (on Linux and under Wine) and the page harness's browser
// tests use it.
const fs = require('node:fs');
const path = require('node:path');
const readline = require('node:readline');

const install = path.join(__dirname, '..');
const scriptFile = path.join(install, 'script.json');
const receivedFile = path.join(install, 'received.jsonl');

function readScript() {
  try {
    return JSON.parse(fs.readFileSync(scriptFile, 'utf8'));
  } catch {
    return {}; // no script yet: every method answers null
  }
}

const lines = readline.createInterface({ input: process.stdin, crlfDelay: Infinity });
lines.on('line', (line) => {
  fs.appendFileSync(receivedFile, line + '\n');
  const request = JSON.parse(line);
  const script = readScript();
  const errors = script.errors || {};
  const results = script.results || {};
  const answer = Object.hasOwn(errors, request.method)
    ? { id: request.id, error: errors[request.method] }
    : { id: request.id, result: Object.hasOwn(results, request.method) ? results[request.method] : null };
  process.stdout.write(JSON.stringify(answer) + '\n');
});
lines.on('close', () => process.exit(0));
