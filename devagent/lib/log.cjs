'use strict';
// Standard output belongs to the response lines alone, so every diagnostic of
// the development agent goes to standard error (the host discards it; a
// developer running the agent by hand sees it).

function log(...parts) {
  const text = parts
    .map((part) => (part instanceof Error ? part.stack || part.message : String(part)))
    .join(' ');
  process.stderr.write(`[devagent] ${text}\n`);
}

// A stray console.log anywhere in the agent would corrupt the pipe: send the
// console's stdout methods to standard error as well.
function routeConsoleToStderr() {
  for (const name of ['log', 'info', 'debug', 'dir', 'table']) {
    console[name] = (...args) => log(...args);
  }
}

module.exports = { log, routeConsoleToStderr };
