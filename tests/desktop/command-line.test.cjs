"use strict";
// The options the program answers by itself: --version and --help print and
// exit 0 without starting anything, wherever they stand after the program;
// any other command line starts the desktop host as always (which, with no
// display here, fails at once and so shows which mode ran).
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { spawnSync } = require("node:child_process");

const BUILD = process.env.DUVOVU_BUILD_DIR;
const HOST = path.join(BUILD, "bin", "corvanta-duvovu");
const VERSION_LINE = `Corvanta Duvovu ${process.env.DUVOVU_VERSION}\n`;

test("--version and --help print, exit 0 and leave no trace; other options start the host", (t) => {
  const home = fs.mkdtempSync(path.join(BUILD, "desktop-tests", "command-line-"));
  t.after(() => fs.rmSync(home, { recursive: true, force: true }));
  const env = { PATH: process.env.PATH, HOME: home, XDG_CONFIG_HOME: path.join(home, ".config") };
  const cases = [
    [["--version"], "version"],
    [["--background", "--version"], "version"],
    [["--help"], "help"],
    [["--version", "--help"], "help"],
    [["--quit", "--help"], "help"],
    [["--verbose"], "host"],
    [["-h"], "host"],
    [["--Version"], "host"],
  ];
  for (const [args, expected] of cases) {
    const name = args.join(" ");
    const result = spawnSync(HOST, args, { env, encoding: "utf8", timeout: 60000 });
    if (expected === "host") {
      assert.equal(result.status, 1, name);
      assert.match(result.stderr, /^Cannot start Corvanta Duvovu: cannot open display/, name);
      continue;
    }
    assert.equal(result.status, 0, name);
    assert.equal(result.stderr, "", name);
    if (expected === "version") {
      assert.equal(result.stdout, VERSION_LINE, name);
    } else {
      assert.match(result.stdout, /^Usage: corvanta-duvovu \[--background \| --quit \| --help \| --version\]\n/, name);
      for (const option of ["--background", "--quit", "--help", "--version"]) {
        assert.match(result.stdout, new RegExp(`^  ${option} `, "m"), `${name}: ${option}`);
      }
    }
    // Nothing was claimed or stored: no instance folder, no agent storage.
    assert.deepEqual(fs.readdirSync(home), [], `${name} left ${fs.readdirSync(home)}`);
  }
});
