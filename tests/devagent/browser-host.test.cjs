'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const os = require('node:os');
const { startProcess, within, BROWSER_HOST_SCRIPT, RUNTIME_FLAGS } = require('./helpers.cjs');

const MAX_FRAME = 1024 * 1024;
const ORIGIN = 'chrome-extension://abcdefghijklmnopabcdefghijklmnop/';

function header(length) {
  const bytes = Buffer.alloc(4);
  if (os.endianness() === 'LE') bytes.writeUInt32LE(length);
  else bytes.writeUInt32BE(length);
  return bytes;
}

function frame(body) {
  const bytes = Buffer.from(body);
  return Buffer.concat([header(bytes.length), bytes]);
}

// Runs the host on `input`, written in pieces of `piece` bytes -> { status, output }.
async function runHost(t, input, piece = input.length || 1) {
  const { child, exited } = startProcess(t, [...RUNTIME_FLAGS, BROWSER_HOST_SCRIPT, ORIGIN], { stdio: ['pipe', 'pipe', 'ignore'] });
  const output = [];
  child.stdout.on('data', (chunk) => output.push(chunk));
  child.stdin.on('error', () => {}); // a refusing host may close its input early
  for (let at = 0; at < input.length; at += piece) child.stdin.write(input.subarray(at, at + piece));
  child.stdin.end();
  const { code } = await within(exited, 30000, () => 'the browser host did not end within 30 s of its input');
  return { status: code, output: Buffer.concat(output) };
}

test('echoes every frame back, up to 1 MiB and however the input is split', async (t) => {
  const small = Buffer.concat(['{"hello":"duvovu"}', '[1,2,3]', JSON.stringify({ text: 'å€😀' })].map(frame));
  const largest = frame(JSON.stringify('x'.repeat(MAX_FRAME - 2)));
  for (const [input, piece] of [[small, 3], [Buffer.concat([small, largest]), undefined]]) {
    const { status, output } = await runHost(t, input, piece);
    assert.equal(status, 0);
    assert.ok(output.equals(input), `round trip of ${input.length} bytes`);
  }
});

test('refuses a frame over 1 MiB, a frame that is not JSON and input that stops inside a frame', async (t) => {
  const cases = [
    ['oversize', Buffer.concat([frame('{"ok":1}'), header(MAX_FRAME + 1), Buffer.alloc(16, 0x20)])],
    ['not JSON', Buffer.concat([frame('{"ok":1}'), frame('{"broken":')])],
    ['cut short', Buffer.concat([frame('{"ok":1}'), frame('{"long":"message"}').subarray(0, 10)])],
  ];
  for (const [name, input] of cases) {
    const { status, output } = await runHost(t, input);
    assert.notEqual(status, 0, name);
    assert.ok(output.equals(frame('{"ok":1}')), `${name}: the frame before is still echoed`);
  }
});
