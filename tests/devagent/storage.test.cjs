'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { Agent, startAgent, tempDir, newKey, BUSINESS_PAIRING } = require('./helpers.cjs');

const WRONG_KEY = "The storage key does not match Duvovu's saved data. Restore the saved credential, then restart Duvovu.";

// Every file below `dir`, relative path -> bytes.
function snapshot(dir) {
  const files = {};
  for (const entry of fs.readdirSync(dir, { recursive: true, withFileTypes: true })) {
    if (!entry.isFile()) continue;
    const full = path.join(entry.parentPath ?? entry.path, entry.name);
    files[path.relative(dir, full)] = fs.readFileSync(full);
  }
  return files;
}

// A storage directory holding a connection and a chosen folder, saved under `key`.
async function savedInstallation(t) {
  const { agent, directory, key } = await startAgent(t);
  await agent.call('pair', BUSINESS_PAIRING);
  await agent.call('selectFolder', { path: tempDir(t, 'chosen') });
  const status = await agent.status();
  await agent.call('shutdown');
  await agent.ended();
  return { directory, key, status };
}

test('the state is encrypted on disk, with both markers, and read back after a restart', async (t) => {
  const { directory, key, status } = await savedInstallation(t);
  const files = snapshot(directory);
  assert.deepEqual(Object.keys(files).sort(), ['private/key', 'private/state.bin', 'settings/key']);
  const raw = Buffer.from(key, 'base64');
  for (const [name, bytes] of Object.entries(files)) {
    assert.ok(!bytes.includes(raw) && !bytes.includes(key), `${name} does not hold the key`);
  }
  for (const secret of [BUSINESS_PAIRING.name, status.connection.deviceId, status.selectedFolders[0].root]) {
    assert.ok(!files['private/state.bin'].includes(secret), `the state file does not show ${secret}`);
  }

  const { agent } = await startAgent(t, { directory, key });
  const again = await agent.status();
  assert.deepEqual(again.connection, status.connection);
  assert.deepEqual(again.selectedFolders, status.selectedFolders);
  assert.deepEqual(snapshot(directory)['private/key'], files['private/key'], 'markers are written once');
});

test('a wrong key is refused and leaves the stored data untouched', async (t) => {
  const { directory, key } = await savedInstallation(t);
  // Without the key-check marker the state itself must refuse the key.
  for (const removeMarker of [false, true]) {
    if (removeMarker) fs.rmSync(path.join(directory, 'private', 'key'));
    const before = snapshot(directory);
    const agent = new Agent(t);
    const init = { directory, key: newKey(), mode: 'personal', version: '0.2.0' };
    assert.equal(await agent.refused('initialize', init), WRONG_KEY);
    assert.equal(await agent.refused('status'), 'Duvovu is not initialized yet.');
    assert.deepEqual(snapshot(directory), before);
    // The right key still opens everything.
    await agent.call('initialize', { ...init, key });
    assert.equal((await agent.status()).connection.name, BUSINESS_PAIRING.name);
    await agent.call('shutdown');
  }
});

test('a damaged state file is refused, kept as it is, and nothing else is lost', async (t) => {
  const { directory, key } = await savedInstallation(t);
  fs.writeFileSync(path.join(directory, 'release-policy.json'), '{"version":"0.3.0","files":[]}');
  const stateFile = path.join(directory, 'private', 'state.bin');
  const damaged = fs.readFileSync(stateFile);
  damaged[damaged.length - 3] ^= 0x40;
  fs.writeFileSync(stateFile, damaged);
  const before = snapshot(directory);

  const agent = new Agent(t);
  const error = await agent.refused('initialize', { directory, key, mode: 'personal', version: '0.2.0' });
  assert.equal(error, `Duvovu's saved data in ${stateFile} is damaged and was left as it is. Move that file away to start again with an empty setup, then restart Duvovu.`);
  assert.deepEqual(snapshot(directory), before);
});

test('a write interrupted by a crash leaves the last saved state readable', async (t) => {
  const { directory, key, status } = await savedInstallation(t);
  const leftover = path.join(directory, 'private', 'state.bin.tmp-999-deadbeef');
  fs.writeFileSync(leftover, 'half a state');

  const { agent } = await startAgent(t, { directory, key });
  assert.deepEqual((await agent.status()).connection, status.connection);
  assert.equal(fs.existsSync(leftover), false, 'the leftover temporary file is cleared');
});

test('the release policy is null until release-policy.json exists, then that object', async (t) => {
  const { agent, directory } = await startAgent(t);
  const file = path.join(directory, 'release-policy.json');
  assert.equal(await agent.call('releasePolicy'), null);

  const policy = { version: '0.3.0', files: [{ url: 'Corvanta%20Duvovu_0.3.0_x64-setup.exe', sha512: 'A'.repeat(86) + '==' }] };
  fs.writeFileSync(file, JSON.stringify(policy));
  assert.deepEqual(await agent.call('releasePolicy'), policy);

  const broken = [
    ['{"version":', 'release-policy.json in the storage folder is not valid JSON.'],
    ['["0.3.0"]', 'release-policy.json must hold a JSON object or null.'],
  ];
  for (const [text, message] of broken) {
    fs.writeFileSync(file, text);
    assert.equal(await agent.refused('releasePolicy'), message);
  }
});
