"use strict";
// Debian's Chromium as the Node suites start it: without the flags, it tries
// the network at every start (refused here, many times over) and updates
// its components.
const CHROMIUM = process.env.DUVOVU_CHROMIUM ?? "/usr/bin/chromium";

const QUIET_CHROMIUM_ARGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
];

module.exports = { CHROMIUM, QUIET_CHROMIUM_ARGS };
