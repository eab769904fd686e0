"use strict";
// A bound for a wait in the Node suites: `promise`, or a failure saying
// `what()` once `ms` have passed, so a slow machine fails at the step that
// waited instead of holding the suite until its limit.
function within(promise, ms, what) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(what())), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

module.exports = { within };
