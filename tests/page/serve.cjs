"use strict";
// Serves the nine page files from ui/ with the window's content security
// policy, the way the host serves its embedded copies. Anything else is 404.
// Standalone: node tests/page/serve.cjs [port]

const http = require("node:http");
const fs = require("node:fs");
const path = require("node:path");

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
    const body = fs.readFileSync(path.join(UI_DIR, file));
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

module.exports = { serve, POLICY, FILES };

if (require.main === module) {
  serve(Number(process.argv[2] ?? 0)).then(({ origin }) => console.log(`Serving ${UI_DIR} at ${origin}/`));
}
