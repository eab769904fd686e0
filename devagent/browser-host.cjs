'use strict';
// Corvanta Duvovu development browser host.
//
// A native-messaging echo for developing the pilot extension: every message
// the browser sends is written straight back. Frames are a 4-byte length in
// this machine's byte order followed by that many bytes of UTF-8 JSON.
//
//   bridge-node browser-host.cjs <origin>
//
// Exit status: 0 when standard input ends between frames; 1 for a frame over
// 1 MiB, a frame that is not JSON, or input that ends inside a frame.

const os = require('node:os');

const MAX_FRAME_BYTES = 1024 * 1024;
const HEADER_BYTES = 4;
const littleEndian = os.endianness() === 'LE';
const origin = process.argv[2] ?? '(no origin)';

let buffered = Buffer.alloc(0);
let stopped = false;

function log(text) {
  process.stderr.write(`[browser-host] ${text}\n`);
}

function readLength(bytes) {
  return littleEndian ? bytes.readUInt32LE(0) : bytes.readUInt32BE(0);
}

function frame(body) {
  const header = Buffer.alloc(HEADER_BYTES);
  if (littleEndian) header.writeUInt32LE(body.length, 0);
  else header.writeUInt32BE(body.length, 0);
  return Buffer.concat([header, body]);
}

// Ends once everything already written has been handed to the pipe.
function stop(status, reason) {
  if (stopped) return;
  stopped = true;
  if (reason) log(reason);
  process.stdin.pause();
  process.stdout.write('', () => process.exit(status));
}

function isJson(body) {
  try {
    JSON.parse(body.toString('utf8'));
    return true;
  } catch {
    return false;
  }
}

function drain() {
  while (!stopped && buffered.length >= HEADER_BYTES) {
    const length = readLength(buffered);
    if (length > MAX_FRAME_BYTES) return stop(1, `refused a frame of ${length} bytes (limit ${MAX_FRAME_BYTES})`);
    if (buffered.length < HEADER_BYTES + length) return;
    const body = buffered.subarray(HEADER_BYTES, HEADER_BYTES + length);
    buffered = buffered.subarray(HEADER_BYTES + length);
    if (!isJson(body)) return stop(1, 'refused a frame that is not JSON');
    process.stdout.write(frame(Buffer.from(body)));
  }
}

log(`started for ${origin}`);
process.stdin.on('data', (chunk) => {
  if (stopped) return;
  buffered = buffered.length === 0 ? chunk : Buffer.concat([buffered, chunk]);
  drain();
});
process.stdin.on('end', () => {
  if (buffered.length > 0) stop(1, 'input ended inside a frame');
  else stop(0);
});
process.stdout.on('error', () => stop(1, 'the browser closed the connection'));
