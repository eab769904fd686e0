"use strict";
// How browsers find the host after `cmake --install` on Linux: the manifest
// beside the installed program names that program; a system prefix also puts
// it into the browsers' folders under /etc; `browser-host-registration`
// registers it for one user. Everything is installed under a DESTDIR of the
// test's own, so nothing reaches the real /etc.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { spawnSync } = require("node:child_process");

const BUILD = process.env.DUVOVU_BUILD_DIR;
const HOST_NAME = process.env.DUVOVU_HOST_NAME;
const ORIGINS = process.env.DUVOVU_ORIGINS.split(",");
const MANIFEST = `${HOST_NAME}.json`;
const SYSTEM_FOLDERS = [
  "/etc/opt/chrome/native-messaging-hosts",
  "/etc/chromium/native-messaging-hosts",
  "/etc/opt/edge/native-messaging-hosts",
];
const USER_FOLDERS = ["google-chrome", "chromium", "microsoft-edge"].map((b) => `${b}/NativeMessagingHosts`);

function scratch(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "duvovu-install-"));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

function run(command, args, env = {}) {
  const result = spawnSync(command, args, { env: { PATH: process.env.PATH, ...env }, encoding: "utf8", timeout: 120000 });
  assert.equal(result.status, 0, `${command} ${args.join(" ")}: ${result.error?.code === "ETIMEDOUT" ? "did not finish within 120 s" : result.stderr}`);
  return result.stdout;
}

// Installs the build with `prefix` under `root` (DESTDIR, "" for none);
// returns the installed program's folder (as the installation sees it) and
// its manifest.
function install(root, prefix) {
  run("cmake", ["--install", BUILD, "--prefix", prefix], { DESTDIR: root });
  const link = fs.readlinkSync(path.join(root, prefix, "bin", "corvanta-duvovu"));
  const folder = path.resolve(path.join(prefix, "bin"), path.dirname(link));
  const text = fs.readFileSync(path.join(root, folder, MANIFEST), "utf8");
  return { folder, text, manifest: JSON.parse(text) };
}

test("the installed manifest names the installed program, the host and its three origins", (t) => {
  const root = scratch(t);
  const { folder, manifest } = install(root, "/opt/corvanta");
  assert.deepEqual(manifest, {
    name: HOST_NAME,
    description: "Corvanta Duvovu browser host",
    path: path.join(folder, "corvanta-duvovu"),
    type: "stdio",
    allowed_origins: ORIGINS,
  });
  fs.accessSync(path.join(root, manifest.path), fs.constants.X_OK);
  // The licences of the code of others travel with the installation.
  assert.equal(fs.readFileSync(path.join(root, "/opt/corvanta/share/doc/corvanta-duvovu/THIRD-PARTY-NOTICES.txt"), "utf8"),
               fs.readFileSync(path.join(BUILD, "bin", "THIRD-PARTY-NOTICES.txt"), "utf8"));
});

test("a system prefix puts the manifest into the browsers' folders under /etc; a home prefix does not", (t) => {
  for (const [prefix, system] of [["/usr", true], ["/usr/local", true], ["/opt/corvanta", true], ["/home/someone/.local", false]]) {
    const root = scratch(t);
    const { text } = install(root, prefix);
    for (const folder of SYSTEM_FOLDERS) {
      const file = path.join(root, folder, MANIFEST);
      if (system) assert.equal(fs.readFileSync(file, "utf8"), text, `${prefix}: ${folder}`);
      else assert.ok(!fs.existsSync(path.join(root, "etc")), `${prefix}: something under /etc`);
    }
    fs.rmSync(root, { recursive: true, force: true }); // an installation is large (the runtime)
  }
});

test("the registration script registers the manifest for the current user and takes it back", (t) => {
  const root = scratch(t);
  const home = path.join(root, "home", "someone");
  const { folder, text } = install("", path.join(home, ".local"));
  const script = path.join(folder, "browser-host-registration");
  const installed = JSON.parse(text).path;

  for (const [env, config] of [
    [{ HOME: home }, path.join(home, ".config")],
    [{ HOME: home, XDG_CONFIG_HOME: path.join(root, "xdg") }, path.join(root, "xdg")],
  ]) {
    run(script, ["register"], env);
    for (const folder of USER_FOLDERS) assert.equal(fs.readFileSync(path.join(config, folder, MANIFEST), "utf8"), text);
    // A registration of some other installation under the same name stays.
    const foreign = path.join(config, USER_FOLDERS[1], MANIFEST);
    fs.writeFileSync(foreign, text.replace(installed, "/usr/lib/corvanta-duvovu/corvanta-duvovu"));
    run(script, ["unregister"], env);
    for (const folder of [USER_FOLDERS[0], USER_FOLDERS[2]]) assert.ok(!fs.existsSync(path.join(config, folder, MANIFEST)));
    assert.ok(fs.existsSync(foreign), "another installation's registration was removed");
  }
  const wrong = spawnSync(script, ["remove"], { env: { HOME: home }, encoding: "utf8" });
  assert.equal(wrong.status, 2);
  assert.match(wrong.stderr, /usage: browser-host-registration register\|unregister/);
});
