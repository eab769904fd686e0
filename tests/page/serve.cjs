"use strict";
// Serves the nine page files from ui/ with the window's content security
// policy, the way the host serves its embedded copies: app.js joined from its
// modules as the build joins it. Anything else is 404.
// Standalone: node tests/page/serve.cjs [port]

const http = require("node:http");
const fs = require("node:fs");
const path = require("node:path");
const { joinApp } = require("../../ui/tools/join-app.cjs");

const UI_DIR = path.resolve(__dirname, "../../ui");
const HOST = "duvovu.localhost";

// The policy is read from the shell's own declaration, so there is one copy.
function shellPolicy() {
  const header = fs.readFileSync(path.resolve(__dirname, "../../src/shell/embedded_page.hpp"), "utf8");
  const start = header.indexOf("kContentSecurityPolicy =");
  const end = header.indexOf('";', start);
  const policy = [...header.slice(start, end + 1).matchAll(/"([^"]*)"/g)].map((piece) => piece[1]).join("");
  if (start < 0 || !policy.startsWith("default-src")) throw new Error("no content security policy in embedded_page.hpp");
  return policy;
}

const POLICY = shellPolicy();

// index.html and build.json name the version "@PROJECT_VERSION@"; the build
// fills in the one from the top-level project() call, and so does this server.
function projectVersion() {
  const list = fs.readFileSync(path.resolve(__dirname, "../../CMakeLists.txt"), "utf8");
  const match = /^project\(corvanta_duvovu VERSION (\d+\.\d+\.\d+) /m.exec(list);
  if (!match) throw new Error("no version in the top-level project() call");
  return match[1];
}

const VERSION = projectVersion();
const VERSIONED = new Set(["/index.html", "/build.json"]);

const FILES = new Map([
  ["/index.html", "text/html; charset=utf-8"],
  ["/app.js", "text/javascript; charset=utf-8"],
  ["/native.js", "text/javascript; charset=utf-8"],
  ["/style.css", "text/css; charset=utf-8"],
  ["/theme.css", "text/css; charset=utf-8"],
  ["/build.json", "application/json"],
  ["/heading.woff2", "font/woff2"],
  ["/body.woff2", "font/woff2"],
  ["/corvanta-mark.png", "image/png"],
]);

function serve(port = 0) {
  const server = http.createServer((request, response) => {
    const key = new URL(request.url, "http://x").pathname;
    const file = key === "/" ? "/index.html" : key;
    const type = FILES.get(file);
    if (request.method !== "GET" || type === undefined) {
      response.writeHead(404, { "Content-Security-Policy": POLICY });
      response.end();
      return;
    }
    let body = file === "/app.js" ? joinApp() : fs.readFileSync(path.join(UI_DIR, file));
    if (VERSIONED.has(file)) body = body.toString("utf8").replaceAll("@PROJECT_VERSION@", VERSION);
    response.writeHead(200, {
      "Content-Type": type,
      "Content-Security-Policy": POLICY,
      "Cache-Control": "no-store",
    });
    response.end(body);
  });
  return new Promise((resolve) => {
    server.listen(port, "127.0.0.1", () => {
      resolve({ server, origin: `http://${HOST}:${server.address().port}` });
    });
  });
}

module.exports = { serve, POLICY, FILES, VERSION };

if (require.main === module) {
  serve(Number(process.argv[2] ?? 0)).then(({ origin }) => console.log(`Serving ${UI_DIR} at ${origin}/`));
}
