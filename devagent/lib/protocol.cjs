'use strict';
// The agent side of the pipe: newline-delimited JSON requests in, exactly one
// response line per request out.

// A line, its line feed included, is at most 4 MiB in either direction.
const MAX_LINE_BYTES = 4194304;
// What is kept of an oversize line: enough to recover its id.
const OVERSIZE_HEAD_BYTES = 64;

// Splits a byte stream into lines without ever holding more than one line's
// worth of bytes. An oversize line is dropped up to its line feed and reported
// by its first bytes only.
class LineReader {
  constructor({ onLine, onOversize, maxBytes = MAX_LINE_BYTES }) {
    this.onLine = onLine;
    this.onOversize = onOversize;
    this.maxBytes = maxBytes;
    this.parts = [];
    this.length = 0;
    this.discarding = null; // head of an oversize line being skipped
  }

  push(chunk) {
    let start = 0;
    while (start < chunk.length) {
      const lf = chunk.indexOf(0x0a, start);
      const end = lf === -1 ? chunk.length : lf;
      this.take(chunk.subarray(start, end));
      if (lf === -1) return;
      this.finishLine();
      start = lf + 1;
    }
  }

  take(bytes) {
    if (this.discarding) return;
    // The line feed still to come counts towards the limit.
    if (this.length + bytes.length + 1 > this.maxBytes) {
      const head = Buffer.concat([...this.parts, bytes]).subarray(0, OVERSIZE_HEAD_BYTES);
      this.discarding = Buffer.from(head);
      this.wipe();
      return;
    }
    if (bytes.length > 0) {
      this.parts.push(Buffer.from(bytes));
      this.length += bytes.length;
    }
  }

  finishLine() {
    if (this.discarding) {
      const head = this.discarding;
      this.discarding = null;
      this.onOversize(head);
      return;
    }
    const line = Buffer.concat(this.parts);
    this.wipe();
    this.onLine(line);
  }

  // A last line without its line feed is not a request: the writer stopped
  // in the middle of it.
  end() {
    this.wipe();
    this.discarding = null;
  }

  wipe() {
    for (const part of this.parts) part.fill(0);
    this.parts = [];
    this.length = 0;
  }
}

// The host writes `id` first; recovering it from the raw text keeps the exact
// digits (even beyond JavaScript's safe integers) and lets a broken line still
// be answered under its own number.
const LEADING_ID = /^\s*\{\s*"id"\s*:\s*(\d+)\s*[,}]/;

function recoverId(text) {
  const match = LEADING_ID.exec(text);
  return match ? match[1] : null;
}

// -> { rawId, method, value } for a request, or { rawId, error } for a line
// that is not one. rawId is the id's JSON text, or null when none is found.
function parseRequest(text) {
  const rawId = recoverId(text);
  let request;
  try {
    request = JSON.parse(text);
  } catch {
    return { rawId, error: 'The request line is not valid JSON.' };
  }
  if (request === null || typeof request !== 'object' || Array.isArray(request)) {
    return { rawId, error: 'The request line is not a JSON object.' };
  }
  const { id } = request;
  if (!Number.isInteger(id) || id < 0) {
    return { rawId: null, error: 'The request needs a non-negative integer id.' };
  }
  const idText = rawId !== null && Number(rawId) === id ? rawId : String(id);
  if (typeof request.method !== 'string' || request.method === '') {
    return { rawId: idText, error: 'The request needs a method name.' };
  }
  return { rawId: idText, method: request.method, value: request.value === undefined ? null : request.value };
}

// One response line, line feed included. A line without a usable id is
// answered as id 0: the host never sends such a line, and the answer still
// tells a developer driving the agent by hand what went wrong.
function formatResponse(rawId, outcome) {
  const id = rawId ?? '0';
  let body;
  if ('error' in outcome) {
    body = `"error":${JSON.stringify(String(outcome.error))}`;
  } else {
    body = `"result":${JSON.stringify(outcome.result === undefined ? null : outcome.result)}`;
  }
  const line = `{"id":${id},${body}}\n`;
  if (Buffer.byteLength(line) > MAX_LINE_BYTES) {
    return `{"id":${id},"error":"The answer exceeds the transfer limit."}\n`;
  }
  return line;
}

module.exports = { LineReader, parseRequest, formatResponse, recoverId, MAX_LINE_BYTES };
