'use strict';
// An agent for the harness tests that answers what <install>/answers.json says,
// read again for every request, so a test can change it between calls:
//   {"<method>": {"result": <any>} | {"error": "<text>"}}
// A method not named there answers null.
const fs = require('node:fs');
const path = require('node:path');
const readline = require('node:readline');

const answersFile = path.join(__dirname, '..', 'answers.json');

function answerFor(method) {
  let answers = {};
  try {
    answers = JSON.parse(fs.readFileSync(answersFile, 'utf8'));
  } catch {
    // none yet: everything answers null
  }
  return Object.hasOwn(answers, method) ? answers[method] : { result: null };
}

const lines = readline.createInterface({ input: process.stdin, crlfDelay: Infinity });
lines.on('line', (line) => {
  const request = JSON.parse(line);
  process.stdout.write(JSON.stringify({ id: request.id, ...answerFor(request.method) }) + '\n');
});
lines.on('close', () => process.exit(0));
