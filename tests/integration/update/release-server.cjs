// A release host for the update tests: serves the files under <root> over
// HTTPS on 127.0.0.1, and ends when its standard input closes. Its first line
// gives three ports: the release host's, an HTTP proxy's that tunnels to it,
// and a proxy's that refuses every tunnel. The tunnelling proxy takes the
// name "release.test" (which nothing else resolves) to the release host, so
// a request that reaches that name went through it.
//   /slow/...     answered after two seconds, so a test can act meanwhile;
//   /trickle/...  installers sent in eight parts, 200 ms apart;
//   /stall/...    installers half sent, then nothing more while the connection
//                 stays open (latest.json goes out whole in both).
// A file <name>.redirect makes <name> answer 302 with its text as the
// Location, unless the request carries a query.
//   node release-server.cjs <root> <certificate.pem> <key.pem>
'use strict';
const fs = require('node:fs');
const http = require('node:http');
const https = require('node:https');
const net = require('node:net');
const path = require('node:path');

const [root, certificate, key] = process.argv.slice(2);
const base = path.resolve(root);

function send(pathname, response, data) {
  response.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': data.length });
  const installer = path.posix.basename(pathname) !== 'latest.json';
  if (installer && pathname.startsWith('/stall/')) {
    response.write(data.subarray(0, data.length >> 1));
    return;
  }
  if (!installer || !pathname.startsWith('/trickle/')) {
    response.end(data);
    return;
  }
  const part = Math.ceil(data.length / 8);
  let sent = 0;
  const next = () => {
    const end = Math.min(sent + part, data.length);
    response.write(data.subarray(sent, end));
    sent = end;
    if (sent < data.length) setTimeout(next, 200);
    else response.end();
  };
  next();
}

const server = https.createServer({ cert: fs.readFileSync(certificate), key: fs.readFileSync(key) }, (request, response) => {
  // The path as written, percent-encoding included, names the file.
  const { pathname, search } = new URL(request.url, 'https://127.0.0.1');
  const wanted = path.join(base, pathname);
  const delay = pathname.startsWith('/slow/') ? 2000 : 0;
  const redirect = !search && wanted.startsWith(base + path.sep) && fs.existsSync(`${wanted}.redirect`);
  if (redirect) {
    response.writeHead(302, { location: fs.readFileSync(`${wanted}.redirect`, 'utf8') }).end();
    return;
  }
  setTimeout(() => fs.readFile(wanted, (error, data) => {
    if (error || !wanted.startsWith(base + path.sep)) {
      response.writeHead(404).end();
      return;
    }
    send(pathname, response, data);
  }), delay);
});

// CONNECT release.test:<release port> is tunnelled to the release host; anything else is refused.
const proxy = http.createServer((request, response) => response.writeHead(405).end());
proxy.on('connect', (request, client, head) => {
  if (request.url !== `release.test:${server.address().port}`) {
    client.end('HTTP/1.1 403 Forbidden\r\n\r\n');
    return;
  }
  const upstream = net.connect(server.address().port, '127.0.0.1', () => {
    client.write('HTTP/1.1 200 Connection Established\r\n\r\n');
    upstream.write(head);
    upstream.pipe(client);
    client.pipe(upstream);
  });
  upstream.on('error', () => client.destroy());
  client.on('error', () => upstream.destroy());
});
const refusing = http.createServer((request, response) => response.writeHead(403).end());
refusing.on('connect', (request, client) => client.end('HTTP/1.1 403 Forbidden\r\n\r\n'));

const listening = [server, proxy, refusing].map(
  (s) => new Promise((resolve) => s.listen(0, '127.0.0.1', resolve)));
Promise.all(listening).then(() =>
  process.stdout.write(`${server.address().port} ${proxy.address().port} ${refusing.address().port}\n`));
process.stdin.resume();
process.stdin.on('end', () => process.exit(0));
