'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { startAgent, tempDir, sleep } = require('./helpers.cjs');

const UNPACKED = 'chrome-extension://abcdefghijklmnopabcdefghijklmnop';
const STORE = 'chrome-extension://ponmlkjihgfedcbaponmlkjihgfedcba';
const EXECUTABLE = '/opt/corvanta-duvovu/corvanta-duvovu';
// At speed 10 a receipt is ready 500 ms after its job was queued.
const SPEED = 10;
const RECEIPT_DELAY_MS = 500;

// A home folder in which Chrome has run with three profiles (one of them
// under a name that must never reach a command line) and Edge never has.
function homeWithChrome(t) {
  const home = tempDir(t, 'home');
  const localState = {
    profile: {
      profiles_order: ['Profile 2', 'Default'],
      info_cache: {
        Default: { name: 'Personal' },
        'Profile 2': { name: 'Work' },
        'Profile 7': {},
        '../escape': { name: 'Sneaky' },
      },
    },
  };
  const file = path.join(home, '.config', 'google-chrome', 'Local State');
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify(localState));
  return home;
}

function job(device, overrides = {}) {
  return {
    id: crypto.randomUUID(),
    device,
    workspace: 'synthetic-supplier',
    browser: 'chrome',
    origin: UNPACKED,
    recipe: 'sample-report.v1',
    expires: Date.now() + 300000,
    scope: 'read-and-download',
    ...overrides,
  };
}

test('profiles come from the browser\'s own profile cache, with the origins per extension channel', async (t) => {
  const { agent } = await startAgent(t, { home: homeWithChrome(t) });
  assert.deepEqual(await agent.call('browserProfiles', 'chrome'), {
    browser: 'chrome',
    profiles: [
      { key: 'Profile 2', label: 'Work' },
      { key: 'Default', label: 'Personal' },
      { key: 'Profile 7', label: 'Profile 7' },
    ],
    origins: { unpacked: UNPACKED, store: STORE },
  });
  assert.deepEqual(await agent.call('browserProfiles', 'edge'), { browser: 'edge', profiles: [], origins: { unpacked: UNPACKED } });
  assert.equal(await agent.refused('browserProfiles', 'firefox'), 'Choose Chrome or Edge.');
});

test('a queued job gets a pairing code, then a reviewed result, until it is revoked', async (t) => {
  const { agent, directory, key } = await startAgent(t, { speed: SPEED });
  const { device } = await agent.call('browserDevice');
  assert.match(device, /^pilot-[0-9a-f]{24}$/);

  const expired = job(device, { expires: Date.now() - 1 });
  const refusals = [
    [null, 'The browser request is missing its job.'],
    [job(device, { id: 'job-1' }), 'The browser job needs a UUID as its id.'],
    [job('pilot-someone-else'), 'This browser job was made for another device. Queue a new request.'],
    [job(device, { browser: 'safari' }), 'Choose Chrome or Edge.'],
    [job(device, { origin: 'http://supplier.example' }), 'The browser job needs an https or extension origin.'],
    [job(device, { recipe: 'export-all.v1' }), 'The browser job names an unknown recipe.'],
    [job(device, { scope: 'teach-draft' }), "The browser job's scope does not fit its recipe."],
    [expired, 'This browser request has expired. Queue a new one.'],
    [job(device, { expires: Date.now() + 3600000 }), 'A browser request may last at most ten minutes.'],
  ];
  for (const [value, message] of refusals) {
    assert.equal(await agent.refused('browserQueue', value), message, JSON.stringify(value));
  }

  const queued = job(device, { origin: 'https://orders.harbour-supplies.invalid' });
  const answer = await agent.call('browserQueue', queued);
  assert.equal(answer.id, queued.id);
  assert.match(answer.code, /^[A-HJ-NP-Z2-9]{3}-[A-HJ-NP-Z2-9]{3}$/);
  assert.equal(await agent.refused('browserQueue', queued), 'This browser job was already queued. Queue a new request.');
  assert.equal((await agent.call('browserReceipt', queued.id)).result, undefined, 'no result right after queuing');
  await sleep(RECEIPT_DELAY_MS + 100);
  const receipt = await agent.call('browserReceipt', queued.id);
  assert.deepEqual(receipt.result, { title: 'Sample supplier report', date: new Date().toISOString().slice(0, 10) });
  assert.equal(receipt.download, 'supplier-sample-report.csv');
  assert.equal(await agent.refused('browserReceipt', 'f4b0c1de-0000-4000-8000-000000000000'),
    'This browser request is unknown. Queue a new request to continue.');

  assert.deepEqual(await agent.call('browserRevoke'), { revoked: 1 });
  assert.equal(await agent.refused('browserReceipt', queued.id), 'This browser request was revoked. Queue a new request to continue.');

  // The device identity survives a restart.
  await agent.call('shutdown');
  const again = await startAgent(t, { directory, key });
  assert.deepEqual(await again.agent.call('browserDevice'), { device });
});

test('a profile start takes the host\'s wrapper, checks the profile and remembers a chosen default', async (t) => {
  const { agent } = await startAgent(t, { home: homeWithChrome(t), speed: SPEED });
  const { device } = await agent.call('browserDevice');
  const request = (overrides = {}) => ({
    browser: 'chrome', mode: 'specific', profile: 'Profile 2', remember: true, distribution: 'unpacked', job: job(device), ...overrides,
  });

  const refusals = [
    [{ request: request() }, 'The browser start request does not name the Duvovu program.'],
    [{ request: request(), executable: 'duvovu' }, 'The browser start request does not name the Duvovu program.'],
    [{ request: request({ mode: 'kiosk' }), executable: EXECUTABLE }, 'Choose a window: your default profile, a profile, or a private window.'],
    [{ request: request({ profile: '../escape' }), executable: EXECUTABLE }, 'This browser profile was not found. Show existing profiles again.'],
    [{ request: request({ browser: 'edge', job: job(device, { browser: 'edge' }) }), executable: EXECUTABLE }, 'This browser profile was not found. Show existing profiles again.'],
    [{ request: request({ browser: 'edge', distribution: 'store' }), executable: EXECUTABLE }, 'The Chrome Web Store extension is not available for Edge.'],
    [{ request: request({ distribution: 'store' }), executable: EXECUTABLE }, 'The browser job does not match the chosen browser and extension.'],
  ];
  for (const [value, message] of refusals) {
    assert.equal(await agent.refused('browserProfileStart', value), message, JSON.stringify(value.request));
  }

  const started = await agent.call('browserProfileStart', { request: request(), executable: EXECUTABLE });
  assert.match(started.code, /^[A-HJ-NP-Z2-9]{3}-[A-HJ-NP-Z2-9]{3}$/);
  assert.equal((await agent.call('browserProfiles', 'chrome')).defaultProfile, 'Profile 2');

  // Only a specific profile with "remember" ticked becomes the default.
  await agent.call('browserProfileStart', { request: request({ mode: 'incognito', profile: 'Default' }), executable: EXECUTABLE });
  assert.equal((await agent.call('browserProfiles', 'chrome')).defaultProfile, 'Profile 2');
  assert.equal((await agent.call('browserProfiles', 'edge')).defaultProfile, undefined);
});
