'use strict';
// Compares two Windows programs (setup programs) byte for byte and names the
// part of the PE file where they first differ.
//
//   node first-difference.cjs <published> <local>
//
// Prints "identical" (status 0), or where the first difference is (status 1):
// a PE header field, a section by name, or the data after the last section
// (where a setup program keeps its archive). Status 2 when a file cannot be read.
const fs = require('node:fs');

// The named regions of a PE file, in file order: [start, end, name].
function regions(bytes) {
  const found = [];
  const u16 = (at) => (at + 2 <= bytes.length ? bytes.readUInt16LE(at) : 0);
  const u32 = (at) => (at + 4 <= bytes.length ? bytes.readUInt32LE(at) : 0);
  if (bytes.length < 0x40 || u16(0) !== 0x5a4d) return found;
  const pe = u32(0x3c);
  if (pe + 24 > bytes.length || u32(pe) !== 0x00004550) return found;
  const sections = u16(pe + 6);
  const optionalSize = u16(pe + 20);
  const optional = pe + 24;
  const plus = u16(optional) === 0x20b;
  const directories = optional + (plus ? 112 : 96);
  found.push([0, pe, 'the DOS header']);
  found.push([pe, pe + 8, 'the PE header']);
  found.push([pe + 8, pe + 12, "the PE header's time stamp"]);
  found.push([pe + 12, optional, 'the PE header']);
  found.push([optional, optional + 64, 'the optional header']);
  found.push([optional + 64, optional + 68, 'the PE checksum']);
  found.push([optional + 68, directories + 4 * 8, 'the optional header']);
  found.push([directories + 4 * 8, directories + 5 * 8, "the optional header's certificate table entry"]);
  found.push([directories + 5 * 8, optional + optionalSize, 'the optional header']);
  const table = optional + optionalSize;
  found.push([table, table + 40 * sections, 'the section table']);
  let end = table + 40 * sections;
  const bodies = [];
  for (let i = 0; i < sections; ++i) {
    const entry = table + 40 * i;
    const name = bytes.subarray(entry, entry + 8).toString('latin1').replace(/\0+$/, '');
    const size = u32(entry + 16), start = u32(entry + 20);
    if (size > 0) bodies.push([start, start + size, `section ${name}`]);
  }
  bodies.sort((a, b) => a[0] - b[0]);
  for (const body of bodies) {
    if (body[0] > end) found.push([end, body[0], 'the padding between sections']);
    found.push(body);
    end = Math.max(end, body[1]);
  }
  found.push([end, Infinity, 'the data after the last section (the setup program\'s archive)']);
  return found;
}

function regionAt(bytes, offset) {
  return regions(bytes).find(([start, end]) => offset >= start && offset < end);
}

function firstDifferentByte(published, local, from) {
  const common = Math.min(published.length, local.length);
  let at = from;
  while (at < common && published[at] === local[at]) ++at;
  return at === common && published.length === local.length ? -1 : at;
}

// The first difference between two buffers, as text; "identical" when none.
// The PE checksum covers the whole file, so it is named only when nothing
// else differs.
function firstDifference(published, local) {
  let at = firstDifferentByte(published, local, 0);
  if (at < 0) return 'identical';
  const region = regionAt(local, at);
  if (region && region[2] === 'the PE checksum') {
    const after = firstDifferentByte(published, local, region[1]);
    if (after >= 0) at = after;
  }
  const name = regionAt(local, at)?.[2] ?? 'a file that is not a Windows program';
  const where = `offset ${at} (0x${at.toString(16)}), in ${name}`;
  const sizes = published.length === local.length ? ''
      : ` (published ${published.length} bytes, local build ${local.length} bytes)`;
  return `different: the first difference is at ${where}${sizes}`;
}

module.exports = { firstDifference };

if (require.main === module) {
  const [published, local] = process.argv.slice(2);
  if (!published || !local) {
    console.error('usage: node first-difference.cjs <published> <local>');
    process.exit(2);
  }
  let verdict;
  try {
    verdict = firstDifference(fs.readFileSync(published), fs.readFileSync(local));
  } catch (error) {
    console.error(`cannot read ${error.path}: ${error.code}`);
    process.exit(2);
  }
  console.log(verdict);
  process.exit(verdict === 'identical' ? 0 : 1);
}
