'use strict';
// Runtime access requests raised by the simulated service: one for the whole
// folder and one for a single file, per shared folder.

const crypto = require('node:crypto');

const RUNTIMES = {
  folder: {
    scope: 'folder',
    runtimeName: 'Month-end Close Assistant',
    runtimeId: 'corvanta://runtimes/month-end-close',
    maxAgeMs: 900000,
  },
  file: {
    scope: 'file',
    runtimeName: 'Invoice Reader',
    runtimeId: 'corvanta://runtimes/invoice-reader',
    maxAgeMs: 90000,
  },
};

const PUBLIC_MEMBERS = [
  'id', 'digest', 'sourceId', 'scope', 'path', 'runtimeName', 'company',
  'runtimeId', 'publicKeyHash', 'revision', 'maxAgeMs', 'approved',
];
// What the person reviews: everything but the digest itself and the answer.
const CONTENT_MEMBERS = PUBLIC_MEMBERS.filter((name) => name !== 'digest' && name !== 'approved');

// SHA-256 over the request's content in a fixed order, so any change to what
// the runtime asks for gives a new digest.
function digestOf(request) {
  const content = CONTENT_MEMBERS.map((name) => request[name] ?? null);
  return crypto.createHash('sha256').update(JSON.stringify(content)).digest('hex');
}

function organisationOf(connection) {
  if (connection.scope === 'business') return connection.serverName || 'this business';
  return `Corvanta at ${new URL(connection.url).host}`;
}

function createRequest(kind, source, connection, filePath, now) {
  const runtime = RUNTIMES[kind];
  const request = {
    id: `rr-${crypto.randomBytes(8).toString('hex')}`,
    sourceId: source.id,
    scope: runtime.scope,
    runtimeName: runtime.runtimeName,
    company: organisationOf(connection),
    runtimeId: runtime.runtimeId,
    publicKeyHash: `sha256:${crypto.createHash('sha256').update(crypto.randomBytes(32)).digest('hex')}`,
    revision: 1,
    maxAgeMs: runtime.maxAgeMs,
    approved: false,
    raisedAt: new Date(now).toISOString(),
    lastReadAt: null,
    cursor: 0,
  };
  if (kind === 'file') request.path = filePath;
  request.digest = digestOf(request);
  return request;
}

// The runtime binds again with a new revision: a changed request that needs
// a fresh review.
function revise(request) {
  request.revision += 1;
  request.digest = digestOf(request);
}

function publicRequest(request) {
  const out = {};
  for (const name of PUBLIC_MEMBERS) if (request[name] !== undefined) out[name] = request[name];
  return out;
}

module.exports = { createRequest, revise, publicRequest, digestOf, RUNTIMES };
