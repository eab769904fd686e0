'use strict';
// The file system side of sharing: checking a chosen folder, scanning a shared
// one, and reading a shared file for the simulated service.

const fs = require('node:fs');
const fsp = require('node:fs/promises');
const path = require('node:path');
const crypto = require('node:crypto');
const { fail } = require('./errors.cjs');

// The file types the page promises: CSV, text, JSON, PDF, Word and Excel.
const SHARED_TYPES = new Map([
  ['.csv', 'CSV'],
  ['.txt', 'Text'],
  ['.json', 'JSON'],
  ['.pdf', 'PDF'],
  ['.doc', 'Word'],
  ['.docx', 'Word'],
  ['.xls', 'Excel'],
  ['.xlsx', 'Excel'],
]);
const MAX_SCAN_FILES = 500;
// A scan also stops after this many directory entries or this depth, so a
// huge tree cannot hold the agent up.
const MAX_SCAN_ENTRIES = 20000;
const MAX_SCAN_DEPTH = 32;
const READ_CHUNK_BYTES = 65536;

function isHidden(name) {
  return name.startsWith('.');
}

function sharedType(name) {
  return SHARED_TYPES.get(path.extname(name).toLowerCase()) ?? null;
}

// true when `inner` is `outer` or lies below it (path.relative compares
// without case on Windows).
function within(outer, inner) {
  const rel = path.relative(outer, inner);
  return rel === '' || (rel !== '..' && !rel.startsWith('..' + path.sep) && !path.isAbsolute(rel));
}

// Checks a folder the person chose and returns its real location.
async function checkChosenFolder(input) {
  if (typeof input !== 'string' || input.trim() === '') fail('Choose a folder.');
  if (!path.isAbsolute(input)) fail('Choose a folder by its full path.');
  const location = path.resolve(input);
  let info;
  try {
    info = await fsp.stat(location);
  } catch (error) {
    if (error.code === 'ENOENT' || error.code === 'ENOTDIR') fail(`The folder ${location} does not exist.`);
    fail(`Duvovu cannot open ${location}. Check its permissions.`);
  }
  if (!info.isDirectory()) fail(`${location} is a file. Choose a folder.`);
  try {
    const dir = await fsp.opendir(location);
    await dir.read();
    await dir.close();
    return await fsp.realpath(location);
  } catch {
    fail(`Duvovu cannot read the folder ${location}. Check its permissions.`);
  }
}

// Refuses a folder that is, contains or lies inside one already chosen or shared.
function checkNoOverlap(root, folders) {
  for (const folder of folders) {
    const where = folder.shared ? 'is already shared' : 'you already chose';
    if (within(folder.root, root) && within(root, folder.root)) {
      fail(folder.shared ? 'This folder is already shared.' : 'This folder is already chosen.');
    }
    if (within(folder.root, root)) {
      fail(`This folder is inside ${folder.root}, which ${where}. Choose folders that do not overlap.`);
    }
    if (within(root, folder.root)) {
      fail(`This folder contains ${folder.root}, which ${where}. Choose folders that do not overlap.`);
    }
  }
}

// Lists the shareable files of a folder, breadth first and in name order.
// Hidden entries and links are never followed; files over maxFileBytes, and
// files whose details cannot be read, are counted in `skipped`.
async function scanFolder(root, maxFileBytes) {
  const observed = { unavailable: false, files: [], skipped: 0, limited: false, scannedAt: new Date().toISOString() };
  const queue = [{ dir: root, rel: '', depth: 0 }];
  let entries = 0;
  while (queue.length > 0) {
    const { dir, rel, depth } = queue.shift();
    let names;
    try {
      names = await fsp.readdir(dir, { withFileTypes: true });
    } catch {
      if (dir === root) return { ...observed, unavailable: true };
      continue; // an unreadable subfolder is left out
    }
    names.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    for (const entry of names) {
      if (++entries > MAX_SCAN_ENTRIES) return { ...observed, limited: true };
      if (isHidden(entry.name) || entry.isSymbolicLink()) continue;
      const relPath = rel === '' ? entry.name : `${rel}/${entry.name}`;
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) {
        if (depth + 1 < MAX_SCAN_DEPTH) queue.push({ dir: full, rel: relPath, depth: depth + 1 });
        else observed.limited = true;
        continue;
      }
      const type = entry.isFile() ? sharedType(entry.name) : null;
      if (type === null) continue;
      if (observed.files.length >= MAX_SCAN_FILES) return { ...observed, limited: true };
      let info;
      try {
        info = await fsp.lstat(full);
      } catch {
        observed.skipped += 1;
        continue;
      }
      if (!info.isFile()) continue;
      if (maxFileBytes > 0 && info.size > maxFileBytes) {
        observed.skipped += 1;
        continue;
      }
      observed.files.push({ path: relPath, type, size: info.size, modified: info.mtime.toISOString() });
    }
  }
  return observed;
}

// Opens and reads one shared file the way a runtime read does. Returns
// { ok: true, bytes, sha256 } or { ok: false, reason }.
async function readSharedFile(root, relPath, maxFileBytes) {
  const parts = relPath.split('/');
  if (parts.some((part) => part === '' || part === '.' || part === '..' || isHidden(part))) {
    return { ok: false, reason: 'not a shared file' };
  }
  const full = path.join(root, ...parts);
  let handle;
  try {
    // Refuse a path that leaves the folder through a link planted since the scan.
    const real = await fsp.realpath(full);
    if (!within(await fsp.realpath(root), real)) return { ok: false, reason: 'not a shared file' };
    const info = await fsp.lstat(full);
    if (!info.isFile()) return { ok: false, reason: 'not a shared file' };
    if (maxFileBytes > 0 && info.size > maxFileBytes) return { ok: false, reason: 'too large' };
    handle = await fsp.open(full, fs.constants.O_RDONLY | (fs.constants.O_NOFOLLOW ?? 0));
    const hash = crypto.createHash('sha256');
    const chunk = Buffer.alloc(READ_CHUNK_BYTES);
    let bytes = 0;
    for (;;) {
      const { bytesRead } = await handle.read(chunk, 0, chunk.length, null);
      if (bytesRead === 0) break;
      bytes += bytesRead;
      if (maxFileBytes > 0 && bytes > maxFileBytes) return { ok: false, reason: 'too large' };
      hash.update(chunk.subarray(0, bytesRead));
    }
    return { ok: true, bytes, sha256: hash.digest('hex') };
  } catch (error) {
    return { ok: false, reason: error.code === 'ENOENT' ? 'missing' : 'unreadable' };
  } finally {
    await handle?.close();
  }
}

module.exports = { checkChosenFolder, checkNoOverlap, scanFolder, readSharedFile, MAX_SCAN_FILES, SHARED_TYPES };
