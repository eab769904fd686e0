// A release host for the update tests: serves the files under <root> over
// HTTPS on 127.0.0.1, on a free port that it prints as its first line, and
// ends when its standard input closes. Files under /slow/ are answered after
// two seconds, so a test can act while a transfer is under way. A file
// <name>.redirect makes <name> answer 302 with its text as the Location,
// unless the request carries a query.
//   node release-server.cjs <root> <certificate.pem> <key.pem>
'use strict';
const fs = require('node:fs');
const https = require('node:https');
const path = require('node:path');

const [root, certificate, key] = process.argv.slice(2);
const base = path.resolve(root);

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
    response.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': data.length });
    response.end(data);
  }), delay);
});
server.listen(0, '127.0.0.1', () => process.stdout.write(`${server.address().port}\n`));
process.stdin.resume();
process.stdin.on('end', () => process.exit(0));
