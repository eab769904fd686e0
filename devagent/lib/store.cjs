'use strict';
// The agent's data in the storage directory.
//
//   private/key        key-check marker: a random salt and an HMAC of it under
//                      the storage key, so a wrong key is recognised before the
//                      state is touched (never the key itself)
//   settings/key       installation marker: a random installation id
//   private/state.bin  the state, AES-256-GCM under the storage key
//   release-policy.json  optional, written by testers (read by policy.cjs)
//
// Every file is written atomically: a temporary file beside the target,
// flushed to disk, then renamed over it.

const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const { AgentError } = require('./errors.cjs');
const { log } = require('./log.cjs');

const KEY_MARKER = 'private/key';
const SETTINGS_MARKER = 'settings/key';
const STATE_FILE = 'private/state.bin';

const MAGIC = Buffer.from('DVDSTAT1', 'ascii');
const IV_BYTES = 12;
const TAG_BYTES = 16;
const KEY_CHECK_LABEL = 'duvovu storage key check v1';
const TEMP_MARK = '.tmp-';

const WRONG_KEY =
  "The storage key does not match Duvovu's saved data. Restore the saved credential, then restart Duvovu.";

function storageFile(directory, relative) {
  return path.join(directory, ...relative.split('/'));
}

function cannotSave(directory) {
  return new AgentError(`Duvovu cannot save its data in ${directory}. Check that the folder is writable and has free space.`);
}

function damaged(file) {
  return new AgentError(
    `Duvovu's saved data in ${file} is damaged and was left as it is. Move that file away to start again with an empty setup, then restart Duvovu.`,
  );
}

function damagedMarker(file) {
  return new AgentError(`Duvovu's key check in ${file} is damaged and was left as it is. Move that file away, then restart Duvovu.`);
}

function syncDirectory(directory) {
  let fd;
  try {
    fd = fs.openSync(directory, 'r');
    fs.fsyncSync(fd);
  } catch {
    // Windows cannot open a directory this way; its rename is durable enough.
  } finally {
    if (fd !== undefined) fs.closeSync(fd);
  }
}

function writeFileAtomic(file, data) {
  const directory = path.dirname(file);
  fs.mkdirSync(directory, { recursive: true, mode: 0o700 });
  const temp = `${file}${TEMP_MARK}${process.pid}-${crypto.randomBytes(4).toString('hex')}`;
  const fd = fs.openSync(temp, 'wx', 0o600);
  try {
    let written = 0;
    while (written < data.length) written += fs.writeSync(fd, data, written);
    fs.fsyncSync(fd);
    fs.closeSync(fd);
    fs.renameSync(temp, file);
  } catch (error) {
    try { fs.closeSync(fd); } catch { /* already closed */ }
    fs.rmSync(temp, { force: true });
    throw error;
  }
  syncDirectory(directory);
}

// Temporary files left by a crash in the middle of a write.
function removeLeftovers(directory) {
  for (const folder of ['private', 'settings']) {
    const dir = path.join(directory, folder);
    let names = [];
    try { names = fs.readdirSync(dir); } catch { continue; }
    for (const name of names) {
      if (name.startsWith('key' + TEMP_MARK) || name.startsWith('state.bin' + TEMP_MARK)) {
        fs.rmSync(path.join(dir, name), { force: true });
      }
    }
  }
}

function keyCheck(key, salt) {
  return crypto.createHmac('sha256', key).update(salt).update(KEY_CHECK_LABEL).digest();
}

function readIfPresent(file, whenDamaged) {
  try {
    return fs.readFileSync(file);
  } catch (error) {
    if (error.code === 'ENOENT') return null;
    if (error.code === 'EISDIR') throw whenDamaged(file);
    throw new AgentError(`Duvovu cannot read its data in ${file}. Check the folder's permissions, then restart Duvovu.`);
  }
}

// true when the marker confirms the key, false when there is no marker yet.
function verifyKeyMarker(file, key) {
  const bytes = readIfPresent(file, damagedMarker);
  if (bytes === null) return false;
  let marker;
  try {
    marker = JSON.parse(bytes.toString('utf8'));
  } catch {
    throw damagedMarker(file);
  }
  const salt = Buffer.from(String(marker?.salt ?? ''), 'base64');
  const check = Buffer.from(String(marker?.check ?? ''), 'base64');
  if (salt.length !== 16 || check.length !== 32) throw damagedMarker(file);
  if (!crypto.timingSafeEqual(check, keyCheck(key, salt))) throw new AgentError(WRONG_KEY);
  return true;
}

function encrypt(key, plain) {
  const iv = crypto.randomBytes(IV_BYTES);
  const cipher = crypto.createCipheriv('aes-256-gcm', key, iv);
  cipher.setAAD(MAGIC);
  const body = Buffer.concat([cipher.update(plain), cipher.final()]);
  return Buffer.concat([MAGIC, iv, cipher.getAuthTag(), body]);
}

// -> the plain bytes, or null when the file is not ours or fails authentication.
function decrypt(key, data) {
  const head = MAGIC.length + IV_BYTES + TAG_BYTES;
  if (data.length < head || !data.subarray(0, MAGIC.length).equals(MAGIC)) return null;
  const iv = data.subarray(MAGIC.length, MAGIC.length + IV_BYTES);
  const tag = data.subarray(MAGIC.length + IV_BYTES, head);
  try {
    const decipher = crypto.createDecipheriv('aes-256-gcm', key, iv);
    decipher.setAAD(MAGIC);
    decipher.setAuthTag(tag);
    return Buffer.concat([decipher.update(data.subarray(head)), decipher.final()]);
  } catch {
    return null;
  }
}

class Store {
  constructor(directory, key) {
    this.directory = directory;
    this.key = key;
  }

  // Opens the storage directory with the key and reads the saved state (null
  // on a fresh installation). Refuses, touching nothing, when the key does not
  // fit or the state cannot be read.
  static open(directory, key) {
    try {
      fs.mkdirSync(directory, { recursive: true });
    } catch {
      throw new AgentError(`Duvovu cannot open its storage folder ${directory}.`);
    }
    const store = new Store(directory, key);
    const keyMarker = storageFile(directory, KEY_MARKER);
    const stateFile = storageFile(directory, STATE_FILE);
    const keyConfirmed = verifyKeyMarker(keyMarker, key);

    let state = null;
    const data = readIfPresent(stateFile, damaged);
    if (data !== null) {
      const plain = decrypt(key, data);
      // Without a key marker a failed authentication cannot tell a wrong key
      // from a damaged file; the key is the likelier cause.
      if (plain === null) throw keyConfirmed ? damaged(stateFile) : new AgentError(WRONG_KEY);
      try {
        state = JSON.parse(plain.toString('utf8'));
      } catch {
        throw damaged(stateFile);
      } finally {
        plain.fill(0);
      }
      if (state === null || typeof state !== 'object' || Array.isArray(state)) throw damaged(stateFile);
    }

    try {
      removeLeftovers(directory);
      if (!keyConfirmed) {
        const salt = crypto.randomBytes(16);
        const marker = { format: 'duvovu-key-check', salt: salt.toString('base64'), check: keyCheck(key, salt).toString('base64') };
        writeFileAtomic(keyMarker, Buffer.from(JSON.stringify(marker) + '\n'));
      }
      const settingsMarker = storageFile(directory, SETTINGS_MARKER);
      if (!fs.existsSync(settingsMarker)) {
        const marker = { format: 'duvovu-installation', installation: crypto.randomUUID(), created: new Date().toISOString() };
        writeFileAtomic(settingsMarker, Buffer.from(JSON.stringify(marker) + '\n'));
      }
    } catch (error) {
      log('cannot write the markers:', error);
      throw cannotSave(directory);
    }
    return { store, state };
  }

  save(state) {
    const plain = Buffer.from(JSON.stringify(state), 'utf8');
    try {
      writeFileAtomic(storageFile(this.directory, STATE_FILE), encrypt(this.key, plain));
    } catch (error) {
      log('cannot save the state:', error);
      throw cannotSave(this.directory);
    } finally {
      plain.fill(0);
    }
  }

  close() {
    this.key.fill(0);
  }
}

module.exports = { Store, storageFile, KEY_MARKER, SETTINGS_MARKER, STATE_FILE, WRONG_KEY };
