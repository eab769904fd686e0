"use strict";
// The browser host script of the test installation: the relay starts it as
// it starts the real one. It records what happens into $HOME/host-records.jsonl
// (the test gives the browser, and so the relay and this script, a home of
// its own), says hello first, and then does what each message asks:
//
//   {"echo": v}          answers {"echo": v}
//   {"ask": q}           sends {"question": q}; the extension's next message
//                        is recorded as the answer and acknowledged {"answered": ...}
//   {"send": n}          answers with one message of exactly n bytes of JSON
//   {"exitWith": n}      ends with status n once its input ends
//
// When its input ends it records that and exits.
const fs = require("node:fs");
const path = require("node:path");

const records = path.join(process.env.HOME, "host-records.jsonl");
const record = (entry) => fs.appendFileSync(records, `${JSON.stringify(entry)}\n`);

function send(message) {
  const body = Buffer.from(JSON.stringify(message));
  const header = Buffer.alloc(4);
  header.writeUInt32LE(body.length);
  process.stdout.write(Buffer.concat([header, body]));
}

// {"fill":"xxx…"} padded to exactly `bytes` bytes of JSON.
function messageOfSize(bytes) {
  return { fill: "x".repeat(bytes - JSON.stringify({ fill: "" }).length) };
}

let status = 0;
let awaitingAnswer = false;
function handle(message) {
  if (awaitingAnswer) {
    awaitingAnswer = false;
    record({ answer: message });
    send({ answered: message });
  } else if ("echo" in message) {
    send({ echo: message.echo });
  } else if ("ask" in message) {
    awaitingAnswer = true;
    send({ question: message.ask });
  } else if ("send" in message) {
    send(messageOfSize(message.send));
  } else if ("exitWith" in message) {
    status = message.exitWith;
    send({ exitWith: status });
  }
}

record({ started: { pid: process.pid, ppid: process.ppid, argv: process.argv.slice(1), env: Object.keys(process.env).sort() } });
send({ hello: process.argv.slice(2) });

let buffered = Buffer.alloc(0);
process.stdin.on("data", (chunk) => {
  buffered = Buffer.concat([buffered, chunk]);
  while (buffered.length >= 4 && buffered.length >= 4 + buffered.readUInt32LE(0)) {
    const length = buffered.readUInt32LE(0);
    handle(JSON.parse(buffered.subarray(4, 4 + length).toString("utf8")));
    buffered = buffered.subarray(4 + length);
  }
});
process.stdin.on("end", () => {
  record({ inputEnded: true, status });
  process.stdout.write("", () => process.exit(status));
});
