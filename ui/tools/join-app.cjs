"use strict";
// app.js, the page script, is the modules of ui/app/ joined one after the
// other, in the order ui/app/order.txt gives; the build joins them the same
// way (join-app.cmake). tests/page/serve.cjs serves what this joins.
// Standalone: node ui/tools/join-app.cjs > app.js

const fs = require("node:fs");
const path = require("node:path");

const APP_DIR = path.resolve(__dirname, "../app");

// One module name a line; blank lines and lines starting with # are skipped.
function appModules() {
  return fs.readFileSync(path.join(APP_DIR, "order.txt"), "utf8").split("\n")
    .map((entry) => entry.trim())
    .filter((entry) => entry !== "" && !entry.startsWith("#"))
    .map((entry) => path.join(APP_DIR, entry));
}

function joinApp() {
  return Buffer.concat(appModules().map((module) => fs.readFileSync(module)));
}

module.exports = { appModules, joinApp };

if (require.main === module) {
  process.stdout.write(joinApp());
}
