"use strict";
// The Linux installation as the desktop checks it: `cmake --install` under a
// DESTDIR of the test's own puts a desktop entry that Debian's
// desktop-file-validate accepts, AppStream metainfo that appstreamcli accepts,
// the icon at each hicolor size, and stripped programs.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { spawnSync } = require("node:child_process");

const BUILD = process.env.DUVOVU_BUILD_DIR;
const ID = "com.quenrich.corvanta.bridge";
const PREFIX = "/usr";

function run(command, args, env = {}) {
  const result = spawnSync(command, args, { env: { PATH: process.env.PATH, ...env }, encoding: "utf8" });
  return { status: result.status, output: `${result.stdout}${result.stderr}` };
}

// The width and height in a PNG file's header.
function pngSize(file) {
  const bytes = fs.readFileSync(file);
  assert.equal(bytes.subarray(1, 4).toString(), "PNG", file);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

// The names of an ELF file's sections with symbols or debug information.
function symbolSections(file) {
  const { status, output } = run("readelf", ["-S", "-W", file]);
  assert.equal(status, 0, output);
  return [...output.matchAll(/\]\s+(\.symtab|\.debug_\w+)\s/g)].map((m) => m[1]);
}

test("the installed layout passes the desktop's checks", (t) => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "duvovu-installation-"));
  t.after(() => fs.rmSync(root, { recursive: true, force: true }));
  const installed = run("cmake", ["--install", BUILD, "--prefix", PREFIX], { DESTDIR: root });
  assert.equal(installed.status, 0, installed.output);
  const share = path.join(root, PREFIX, "share");

  const entry = path.join(share, "applications", `${ID}.desktop`);
  const entryCheck = run("desktop-file-validate", [entry]);
  assert.equal(entryCheck.status, 0, entryCheck.output);
  assert.equal(entryCheck.output, "", "desktop-file-validate has remarks");
  assert.match(fs.readFileSync(entry, "utf8"), new RegExp(`^Icon=${ID.replaceAll(".", "\\.")}$`, "m"));

  const metainfo = path.join(share, "metainfo", `${ID}.metainfo.xml`);
  const metainfoCheck = run("appstreamcli", ["validate", "--no-net", metainfo]);
  assert.equal(metainfoCheck.status, 0, metainfoCheck.output);
  assert.match(fs.readFileSync(metainfo, "utf8"), new RegExp(`<launchable type="desktop-id">${ID}\\.desktop<`));

  for (const size of [16, 24, 32, 48, 64, 128, 256]) {
    const icon = path.join(share, "icons", "hicolor", `${size}x${size}`, "apps", `${ID}.png`);
    assert.deepEqual(pngSize(icon), [size, size], icon);
  }

  const programs = path.join(root, PREFIX, "lib", "corvanta-duvovu");
  for (const file of ["corvanta-duvovu", "libduvovu-page-view.so", "duvovu-contained-start", "duvovu-publisher-check", "bridge-node"]) {
    assert.deepEqual(symbolSections(path.join(programs, file)), [], `${file} is not stripped`);
  }
});
