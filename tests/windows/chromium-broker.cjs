"use strict";
// The browser broker of the Chromium-backed WebView2 test runtime
// (chromium_runtime/): each connection that says "start light" or "start
// dark" (the system's setting for apps, which the page follows) gets a headless
// Chromium of its own on loopback, with a fresh profile and a DevTools port
// the system picked, and is answered "<port> <browser path>". The browser
// ends when its connection does, and the connection when the browser does,
// which is how the runtime inside Wine learns that its browser process
// exited.
const { spawn } = require("node:child_process");
const fs = require("node:fs");
const net = require("node:net");
const os = require("node:os");
const path = require("node:path");
const { CHROMIUM, QUIET_CHROMIUM_ARGS } = require("../support/chromium.cjs");

const START_LIMIT_MS = 60000;

// Chromium writes the port and the browser's path once it listens.
async function devtoolsEndpoint(profile, child) {
  const file = path.join(profile, "DevToolsActivePort");
  const deadline = Date.now() + START_LIMIT_MS;
  while (Date.now() < deadline) {
    if (child.exitCode !== null || child.signalCode !== null) throw new Error("Chromium ended at start");
    try {
      const [port, browserPath] = fs.readFileSync(file, "utf8").split("\n");
      if (port && browserPath) return { port: Number(port), browserPath };
    } catch {}
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error("Chromium did not open its DevTools port");
}

// The browser and every process it started (it leads their group).
function end(browser) {
  try {
    process.kill(-browser.child.pid, "SIGKILL");
  } catch {}
}

function startBroker() {
  const broker = { browsers: [], port: 0, server: null };
  broker.server = net.createServer((socket) => {
    let asked = "";
    socket.on("data", async (chunk) => {
      asked += chunk;
      if (!asked.includes("\n") || socket.browser) return;
      const profile = fs.mkdtempSync(path.join(os.tmpdir(), "duvovu-webview-"));
      const theme = asked.startsWith("start dark") ? ["--force-dark-mode"] : [];
      // No pop-up blocker: WebView2 has none, it asks NewWindowRequested.
      const child = spawn(CHROMIUM, [...QUIET_CHROMIUM_ARGS, ...theme, "--headless", "--disable-popup-blocking",
        "--remote-debugging-address=127.0.0.1", "--remote-debugging-port=0", `--user-data-dir=${profile}`, "about:blank"],
      { stdio: "ignore", detached: true });
      const browser = { child, profile, socket, endpoint: null, exited: new Promise((resolve) => child.on("exit", resolve)) };
      socket.browser = browser;
      broker.browsers.push(browser);
      browser.exited.then(() => {
        socket.destroy();
        end(browser);
        try {
          fs.rmSync(profile, { recursive: true, force: true, maxRetries: 10 });
        } catch {}
      });
      try {
        browser.endpoint = await devtoolsEndpoint(profile, child);
        socket.write(`${browser.endpoint.port} ${browser.endpoint.browserPath}\n`);
      } catch (error) {
        socket.end(`error ${error.message}\n`);
        end(browser);
      }
    });
    socket.on("error", () => {});
    socket.on("close", () => socket.browser && end(socket.browser));
  });
  return new Promise((resolve) => {
    broker.server.listen(0, "127.0.0.1", () => {
      broker.port = broker.server.address().port;
      resolve(broker);
    });
  });
}

// The browsers still running.
const running = (broker) => broker.browsers.filter((b) => b.child.exitCode === null && b.child.signalCode === null);

async function stopBroker(broker) {
  broker.server.close();
  for (const browser of broker.browsers) {
    end(browser);
    await browser.exited;
  }
}

module.exports = { startBroker, stopBroker, running, end };
