'use strict';
// Where the release comparison says two programs first differ, on a small
// PE file made here: two sections and data after them, as a setup program has.
const test = require('node:test');
const assert = require('node:assert');
const { firstDifference } = require('../../tools/release_compare/first-difference.cjs');

const pe = 0x40, optional = pe + 24, table = optional + 240;
function program() {
  const bytes = Buffer.alloc(0x700, 0x11);
  bytes.write('MZ', 0, 'latin1');
  bytes.writeUInt32LE(pe, 0x3c);
  bytes.write('PE\0\0', pe, 'latin1');
  bytes.writeUInt16LE(2, pe + 6);      // sections
  bytes.writeUInt16LE(240, pe + 20);   // optional header size (PE32+)
  bytes.writeUInt16LE(0x20b, optional);
  [['.text', 0x200], ['.rsrc', 0x400]].forEach(([name, start], i) => {
    const entry = table + 40 * i;
    bytes.fill(0, entry, entry + 40);
    bytes.write(name, entry, 'latin1');
    bytes.writeUInt32LE(0x200, entry + 16);
    bytes.writeUInt32LE(start, entry + 20);
  });
  return bytes;
}
const changed = (...offsets) => {
  const bytes = program();
  for (const at of offsets) bytes[at] ^= 0xff;
  return bytes;
};

test('names the first part that differs', () => {
  const cases = [
    ['a time stamp', [pe + 8], "offset 72 (0x48), in the PE header's time stamp"],
    ['only the checksum', [optional + 64], 'in the PE checksum'],
    ['the checksum and code', [optional + 64, 0x210], 'offset 528 (0x210), in section .text'],
    ['resources', [0x5ff], 'in section .rsrc'],
    ['the archive after the sections', [0x650], "in the data after the last section (the setup program's archive)"],
    ['the certificate table entry', [optional + 112 + 4 * 8], "in the optional header's certificate table entry"],
  ];
  for (const [name, offsets, says] of cases) {
    const verdict = firstDifference(program(), changed(...offsets));
    assert.ok(verdict.startsWith('different: the first difference is at ') && verdict.includes(says), `${name}: ${verdict}`);
  }
});

test('says identical only for the same bytes, and names a length difference', () => {
  assert.strictEqual(firstDifference(program(), program()), 'identical');
  const longer = Buffer.concat([program(), Buffer.from([0])]);
  assert.strictEqual(firstDifference(program(), longer),
    "different: the first difference is at offset 1792 (0x700), in the data after the last section " +
    "(the setup program's archive) (published 1792 bytes, local build 1793 bytes)");
  assert.match(firstDifference(Buffer.from('text'), Buffer.from('texts')), /in a file that is not a Windows program/);
});
