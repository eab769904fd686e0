'use strict';
// The supervised browser pilot, simulated: real Chrome and Edge profiles of
// this user are listed from the browser's own "Local State" file; jobs get a
// short pairing code and, a little later, a reviewed sample result. The
// development agent opens no browser: it logs what it would open.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const crypto = require('node:crypto');
const { fail, isText, isPlainObject } = require('./errors.cjs');
const { log } = require('./log.cjs');

const BROWSERS = ['chrome', 'edge'];
// The page opened per extension channel: the pilot extension's own origin.
// Edge has no store channel.
const ORIGINS = {
  chrome: {
    unpacked: 'chrome-extension://abcdefghijklmnopabcdefghijklmnop',
    store: 'chrome-extension://ponmlkjihgfedcbaponmlkjihgfedcba',
  },
  edge: {
    unpacked: 'chrome-extension://abcdefghijklmnopabcdefghijklmnop',
  },
};
const WINDOW_MODES = ['default', 'specific', 'incognito'];
const RECIPES = ['sample-report.v1', 'teach-supplier.v1'];
const SCOPES = ['read', 'read-and-download', 'teach-draft'];
// A job may expire at most this far ahead (the page asks for five minutes).
const MAX_JOB_LIFETIME_MS = 10 * 60 * 1000;
const MAX_LOCAL_STATE_BYTES = 16 * 1024 * 1024;
const PROFILE_KEY = /^[A-Za-z0-9][A-Za-z0-9 _.-]{0,63}$/;
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const CODE_ALPHABET = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';
const SAMPLE_DOWNLOAD = 'supplier-sample-report.csv';

function checkBrowser(value) {
  if (!BROWSERS.includes(value)) fail('Choose Chrome or Edge.');
  return value;
}

// Where the browser keeps its user data for this user.
function userDataDir(browser, env, platform = process.platform) {
  const home = env.HOME || env.USERPROFILE || os.homedir();
  if (platform === 'win32') {
    const local = env.LOCALAPPDATA || path.join(home, 'AppData', 'Local');
    return browser === 'chrome'
      ? path.join(local, 'Google', 'Chrome', 'User Data')
      : path.join(local, 'Microsoft', 'Edge', 'User Data');
  }
  if (platform === 'darwin') {
    const support = path.join(home, 'Library', 'Application Support');
    return browser === 'chrome' ? path.join(support, 'Google', 'Chrome') : path.join(support, 'Microsoft Edge');
  }
  const config = env.XDG_CONFIG_HOME || path.join(home, '.config');
  return path.join(config, browser === 'chrome' ? 'google-chrome' : 'microsoft-edge');
}

// The profiles in the browser's profile cache, in the browser's own order;
// none when the browser has never run for this user.
function readProfiles(browser, env) {
  const file = path.join(userDataDir(browser, env), 'Local State');
  let cache;
  let order;
  try {
    if (fs.statSync(file).size > MAX_LOCAL_STATE_BYTES) return [];
    const localState = JSON.parse(fs.readFileSync(file, 'utf8'));
    cache = localState?.profile?.info_cache;
    order = localState?.profile?.profiles_order;
  } catch {
    return [];
  }
  if (!isPlainObject(cache)) return [];
  // Keys become a profile directory on a command line: only plain names.
  const keys = Object.keys(cache).filter((key) => PROFILE_KEY.test(key) && key !== '..');
  const ordered = Array.isArray(order) ? order.filter((key) => keys.includes(key)) : [];
  for (const key of keys.sort()) if (!ordered.includes(key)) ordered.push(key);
  return ordered.map((key) => {
    const name = cache[key]?.name;
    return { key, label: isText(name, { max: 200 }) ? name : key };
  });
}

function pairingCode() {
  const bytes = crypto.randomBytes(6);
  const chars = Array.from(bytes, (byte) => CODE_ALPHABET[byte % CODE_ALPHABET.length]).join('');
  return `${chars.slice(0, 3)}-${chars.slice(3)}`;
}

class BrowserPilot {
  constructor({ env, receiptDelay }) {
    this.env = env;
    this.receiptDelay = receiptDelay;
    this.jobs = new Map(); // id -> { job, code, queuedAt, revoked }
  }

  profiles(browser, remembered) {
    checkBrowser(browser);
    const answer = { browser, profiles: readProfiles(browser, this.env), origins: { ...ORIGINS[browser] } };
    if (remembered) answer.defaultProfile = remembered;
    return answer;
  }

  checkJob(job, device, now) {
    if (!isPlainObject(job)) fail('The browser request is missing its job.');
    if (typeof job.id !== 'string' || !UUID.test(job.id)) fail('The browser job needs a UUID as its id.');
    if (this.jobs.has(job.id)) fail('This browser job was already queued. Queue a new request.');
    if (job.device !== device) fail('This browser job was made for another device. Queue a new request.');
    checkBrowser(job.browser);
    if (!isText(job.workspace, { max: 200 })) fail('The browser job needs a workspace.');
    if (!isText(job.origin, { max: 2048 }) || !/^(https|chrome-extension):\/\/[^/\s]+$/.test(job.origin)) {
      fail('The browser job needs an https or extension origin.');
    }
    if (!RECIPES.includes(job.recipe)) fail('The browser job names an unknown recipe.');
    if (!SCOPES.includes(job.scope)) fail('The browser job names an unknown scope.');
    if (job.scope === 'teach-draft' ? job.recipe !== 'teach-supplier.v1' : job.recipe !== 'sample-report.v1') {
      fail("The browser job's scope does not fit its recipe.");
    }
    if (typeof job.expires !== 'number' || job.expires <= now) fail('This browser request has expired. Queue a new one.');
    if (job.expires > now + MAX_JOB_LIFETIME_MS) fail('A browser request may last at most ten minutes.');
  }

  queue(job, device, now) {
    this.checkJob(job, device, now);
    // One request at a time: a new one replaces any earlier one.
    for (const entry of this.jobs.values()) entry.revoked = true;
    const code = pairingCode();
    this.jobs.set(job.id, { job: structuredClone(job), code, queuedAt: now, revoked: false });
    return { id: job.id, code, expires: job.expires };
  }

  // `value` is the host's wrapper: { request, executable }. Returns the
  // queued job's answer and the profile to remember, if any.
  start(value, device, now) {
    if (!isPlainObject(value) || !isPlainObject(value.request)) fail('The browser start request is incomplete.');
    if (!isText(value.executable, { max: 4096 }) || !path.isAbsolute(value.executable)) {
      fail('The browser start request does not name the Duvovu program.');
    }
    const { browser, mode, profile, remember, distribution, job } = value.request;
    checkBrowser(browser);
    if (!WINDOW_MODES.includes(mode)) fail('Choose a window: your default profile, a profile, or a private window.');
    const origin = ORIGINS[browser][distribution];
    if (!origin) fail(browser === 'edge' && distribution === 'store'
      ? 'The Chrome Web Store extension is not available for Edge.'
      : 'Choose which installed extension to use.');
    if (typeof remember !== 'boolean') fail('Choose whether to remember this profile.');
    if (!readProfiles(browser, this.env).some((entry) => entry.key === profile)) {
      fail('This browser profile was not found. Show existing profiles again.');
    }
    if (!isPlainObject(job) || job.browser !== browser || job.origin !== origin) {
      fail('The browser job does not match the chosen browser and extension.');
    }
    const answer = this.queue(job, device, now);
    log(`would open ${browser} profile "${profile}" (${mode}) at ${origin} with ${value.executable} as the native host`);
    return { answer, remember: remember && mode === 'specific' ? profile : null };
  }

  revoke() {
    let revoked = 0;
    for (const entry of this.jobs.values()) {
      if (!entry.revoked) revoked += 1;
      entry.revoked = true;
    }
    return { revoked };
  }

  receipt(id, now) {
    if (typeof id !== 'string' || id === '') fail('Choose a browser request first.');
    const entry = this.jobs.get(id);
    if (!entry) fail('This browser request is unknown. Queue a new request to continue.');
    if (entry.revoked) fail('This browser request was revoked. Queue a new request to continue.');
    if (now - entry.queuedAt < this.receiptDelay) return { id, state: 'waiting' };
    const { job } = entry;
    const teach = job.scope === 'teach-draft';
    const answer = {
      id,
      state: 'reviewed',
      result: {
        title: teach ? 'Teaching draft: order and month steps' : 'Sample supplier report',
        date: new Date(entry.queuedAt).toISOString().slice(0, 10),
      },
    };
    if (job.scope === 'read-and-download') answer.download = SAMPLE_DOWNLOAD;
    return answer;
  }
}

module.exports = { BrowserPilot, readProfiles, userDataDir };
