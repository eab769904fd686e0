'use strict';
// Corvanta Duvovu development agent.
//
// A stand-in for the Duvovu agent, for development and tests only: it speaks
// the agent pipe (one JSON request per line on standard input, exactly one
// JSON response line per request on standard output, in order) and answers
// every method against a simulated Corvanta service. Diagnostics go to
// standard error. It ends when standard input closes and after answering
// "shutdown". See README.md beside this file.

const { log, routeConsoleToStderr } = require('./lib/log.cjs');
const { LineReader, parseRequest, formatResponse, recoverId } = require('./lib/protocol.cjs');
const { DevAgent } = require('./lib/service.cjs');

routeConsoleToStderr();

const agent = new DevAgent({ env: process.env });
let pending = Promise.resolve();
let finished = false;

function send(line) {
  process.stdout.write(line);
}

function finish() {
  if (finished) return;
  finished = true;
  agent
    .close()
    .catch((error) => log('closing failed:', error))
    // Exit once everything written has reached the pipe.
    .finally(() => process.stdout.write('', () => process.exit(0)));
}

async function serve(bytes) {
  const text = bytes.toString('utf8').replace(/\r$/, '');
  bytes.fill(0);
  if (finished || text.trim() === '') return; // a blank line is not a request
  const request = parseRequest(text);
  if (request.error) {
    log(`malformed request line: ${request.error}`);
    send(formatResponse(request.rawId, { error: request.error }));
    return;
  }
  const outcome = await agent.handle(request.method, request.value);
  send(formatResponse(request.rawId, outcome));
  if (request.method === 'shutdown') finish();
}

// Requests are answered strictly one after another, in arrival order.
function enqueue(task) {
  pending = pending.then(task).catch((error) => log('request failed:', error));
}

const reader = new LineReader({
  onLine: (bytes) => enqueue(() => serve(bytes)),
  onOversize: (head) =>
    enqueue(() => {
      if (finished) return;
      const rawId = recoverId(head.toString('utf8'));
      send(formatResponse(rawId, { error: 'The request line exceeds the transfer limit.' }));
    }),
});

process.stdin.on('data', (chunk) => reader.push(chunk));
process.stdin.on('end', () => {
  reader.end();
  enqueue(finish);
});
process.stdin.on('error', (error) => {
  log('standard input failed:', error);
  enqueue(finish);
});
// The host went away: nobody is left to answer.
process.stdout.on('error', () => process.exit(0));
