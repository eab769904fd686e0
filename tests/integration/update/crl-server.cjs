// A revocation list server for the publisher check's tests: serves the files
// under <root> over plain HTTP on 127.0.0.1, and ends when its standard input
// closes. Its first line gives its port. It is also an HTTP proxy for the
// name "crl.test" (which nothing else resolves): a request that reaches a
// list under that name went through it as a proxy.
//   node crl-server.cjs <root>
'use strict';
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');

const base = path.resolve(process.argv[2]);

const server = http.createServer((request, response) => {
  // Origin form ("/name") directly, absolute form ("http://crl.test/name") as a proxy.
  const target = new URL(request.url, 'http://127.0.0.1');
  const direct = !request.url.startsWith('http://');
  if (!direct && target.host !== 'crl.test') {
    response.writeHead(502).end();
    return;
  }
  const wanted = path.join(base, target.pathname);
  fs.readFile(wanted, (error, data) => {
    if (error || !wanted.startsWith(base + path.sep)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': 'application/pkix-crl', 'content-length': data.length }).end(data);
  });
});

server.listen(0, '127.0.0.1', () => process.stdout.write(`${server.address().port}\n`));
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
