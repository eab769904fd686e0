'use strict';
// The development agent: every method of the agent contract, answered against
// the simulated Corvanta service, with the state kept encrypted in the
// storage directory.
//
// Requests and the service's own work (raising runtime requests, reads,
// periodic checks) never overlap: a request waits for a running service step,
// and no step starts while a request is being answered. Every change goes
// through commit(), which saves a changed copy first and keeps it only once
// it is on disk.

const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const { AgentError, fail, isText, isPlainObject } = require('./errors.cjs');
const { log } = require('./log.cjs');
const { timings } = require('./timing.cjs');
const { Store } = require('./store.cjs');
const folders = require('./folders.cjs');
const pairing = require('./pairing.cjs');
const runtime = require('./runtime.cjs');
const cadrel = require('./cadrel.cjs');
const { BrowserPilot } = require('./browser.cjs');

const ACTIVITY_LIMIT = 100;
// Chosen and shared folders together; keeps the status document well inside
// the pipe's line limit (each scan lists up to 500 files).
const MAX_FOLDERS = 50;
const RELEASE_POLICY_FILE = 'release-policy.json';
const MAX_POLICY_BYTES = 1024 * 1024;
const KEY_TEXT = /^[A-Za-z0-9+/]{43}=$/;
const STATE_FORMAT = 1;

const NOT_CONNECTED = 'Connect this computer to Corvanta first.';
const UNKNOWN_FOLDER = 'This folder is no longer on the list. Refresh and try again.';
const REQUEST_CHANGED = 'The runtime request changed. Refresh and review it again.';

function freshState() {
  return {
    format: STATE_FORMAT,
    paused: false,
    connection: null,
    maxFileBytes: 0,
    lastSync: null,
    selectedFolders: [],
    sources: [],
    runtimeRequests: [],
    activity: [],
    cadrel: null,
    browser: { device: `pilot-${crypto.randomBytes(12).toString('hex')}`, defaultProfiles: {} },
  };
}

function iso(ms) {
  return new Date(ms).toISOString();
}

function checkBoolean(value, message) {
  if (typeof value !== 'boolean') fail(message);
  return value;
}

function readReleasePolicy(directory) {
  const file = path.join(directory, RELEASE_POLICY_FILE);
  let text;
  try {
    if (fs.statSync(file).size > MAX_POLICY_BYTES) fail(`${RELEASE_POLICY_FILE} in the storage folder is too large.`);
    text = fs.readFileSync(file, 'utf8');
  } catch (error) {
    if (error instanceof AgentError) throw error;
    if (error.code === 'ENOENT') return null;
    fail(`Duvovu cannot read ${RELEASE_POLICY_FILE} in the storage folder.`);
  }
  let policy;
  try {
    policy = JSON.parse(text);
  } catch {
    fail(`${RELEASE_POLICY_FILE} in the storage folder is not valid JSON.`);
  }
  if (policy !== null && !isPlainObject(policy)) fail(`${RELEASE_POLICY_FILE} must hold a JSON object or null.`);
  return policy;
}

class DevAgent {
  constructor({ env = process.env } = {}) {
    this.timing = timings(env);
    this.pilot = new BrowserPilot({ env, receiptDelay: this.timing.receiptDelay });
    this.store = null;
    this.state = null;
    this.directory = null;
    this.stopped = false; // sharing stopped for the updater
    this.problem = null; // shown as the status document's error
    this.busy = false;
    this.work = null;
    this.ticker = null;
    this.methods = {
      initialize: (v) => this.initialize(v),
      status: () => this.status(),
      pair: (v) => this.pair(v),
      refresh: () => this.refresh(),
      disconnect: () => this.disconnect(),
      selectFolder: (v) => this.selectFolder(v),
      source: (v) => this.source(v),
      pause: (v) => this.pause(v),
      stop: () => this.setStopped(true),
      resume: () => this.setStopped(false),
      runtimeConsent: (v) => this.runtimeConsent(v),
      cadrelConfigure: (v) => this.cadrelConfigure(v),
      cadrelPause: (v) => this.cadrelPause(v),
      browserProfiles: (v) => this.browserProfiles(v),
      browserDevice: () => ({ device: this.state.browser.device }),
      browserQueue: (v) => this.pilot.queue(v, this.state.browser.device, Date.now()),
      browserProfileStart: (v) => this.browserProfileStart(v),
      browserRevoke: () => this.pilot.revoke(),
      browserReceipt: (v) => this.pilot.receipt(v, Date.now()),
      releasePolicy: () => readReleasePolicy(this.directory),
      shutdown: () => this.close(),
    };
  }

  // -> { result } or { error }; never throws.
  async handle(method, value) {
    const run = Object.hasOwn(this.methods, method) ? this.methods[method] : null;
    if (!run) return { error: `Unknown method ${JSON.stringify(method.slice(0, 64))}.` };
    if (!this.store && method !== 'initialize' && method !== 'shutdown') {
      return { error: 'Duvovu is not initialized yet.' };
    }
    this.busy = true;
    try {
      await this.idle();
      const result = await run(value);
      return { result: result === undefined ? null : result };
    } catch (error) {
      if (error instanceof AgentError) return { error: error.message };
      log(`${method} failed:`, error);
      return { error: 'Duvovu could not finish this request. Try again.' };
    } finally {
      this.busy = false;
    }
  }

  async idle() {
    while (this.work) await this.work;
  }

  commit(change) {
    const draft = structuredClone(this.state);
    const outcome = change(draft);
    this.store.save(draft);
    this.state = draft;
    this.problem = null;
    return outcome;
  }

  // ---- storage --------------------------------------------------------------

  initialize(value) {
    if (this.store) fail('Duvovu is already initialized.');
    if (!isPlainObject(value)) fail('Initialize needs the storage directory, key, mode and version.');
    const { directory, key, mode, version } = value;
    if (!isText(directory, { max: 4096 }) || !path.isAbsolute(directory)) fail('Initialize needs the full path of the storage directory.');
    if (typeof key !== 'string' || !KEY_TEXT.test(key)) fail('Initialize needs a 32-byte storage key in base64.');
    if (!isText(mode, { max: 64 })) fail('Initialize needs the run mode.');
    if (!isText(version, { max: 64 })) fail('Initialize needs the application version.');

    const keyBytes = Buffer.from(key, 'base64');
    let opened;
    try {
      opened = Store.open(directory, keyBytes);
    } catch (error) {
      keyBytes.fill(0);
      throw error;
    }
    const saved = opened.state;
    this.state = { ...freshState(), ...(saved ?? {}) };
    this.store = opened.store;
    this.directory = directory;
    if (!saved) {
      try {
        this.store.save(this.state);
      } catch (error) {
        this.store.close();
        this.store = null;
        throw error;
      }
    }
    log(`initialized (${mode}, version ${version}) in ${directory}`);
    this.ticker = setInterval(() => this.tick(), this.timing.tick);
    this.ticker.unref();
    return null;
  }

  async close() {
    clearInterval(this.ticker);
    this.ticker = null;
    await this.idle();
    this.store?.close();
    this.store = null;
    return null;
  }

  // ---- status ---------------------------------------------------------------

  status() {
    const s = this.state;
    const doc = {
      connected: s.connection !== null,
      paused: s.paused || this.stopped,
      maxFileBytes: s.connection ? s.maxFileBytes : 0,
      selectedFolders: s.selectedFolders.map(({ id, name, root }) => ({ id, name, root })),
      sources: s.sources.map(({ id, name, root, paused, observed }) => ({ id, name, root, paused, observed })),
      runtimeRequests: s.runtimeRequests.map(runtime.publicRequest),
      activity: s.activity,
      cadrel: cadrel.status(s.cadrel),
    };
    if (s.connection) doc.connection = s.connection;
    if (s.lastSync) doc.lastSync = s.lastSync;
    if (this.problem) doc.error = this.problem;
    return doc;
  }

  // ---- connection -----------------------------------------------------------

  pair(value) {
    if (this.state.connection) fail('This computer is already connected. Disconnect it first.');
    const { connection, maxFileBytes } = pairing.pair(value);
    this.commit((s) => {
      s.connection = connection;
      s.maxFileBytes = maxFileBytes;
      s.lastSync = iso(Date.now());
    });
    log(`paired as ${connection.scope} with ${connection.url}`);
    return null;
  }

  // "Check connection": a check with the service. It rescans the shared
  // folders, and the simulated runtimes bind again, so a request still waiting
  // for consent comes back with its revision raised (and a new digest).
  async refresh() {
    if (!this.state.connection) fail(NOT_CONNECTED);
    await this.sync(Date.now(), { reviseWaiting: true });
    return null;
  }

  disconnect() {
    this.commit((s) => {
      s.connection = null;
      s.maxFileBytes = 0;
      s.lastSync = null;
      s.sources = [];
      s.runtimeRequests = [];
    });
    return null;
  }

  // ---- folders --------------------------------------------------------------

  async selectFolder(value) {
    if (this.state.selectedFolders.length + this.state.sources.length >= MAX_FOLDERS) {
      fail(`Duvovu keeps at most ${MAX_FOLDERS} folders. Remove one, then choose again.`);
    }
    const root = await folders.checkChosenFolder(isPlainObject(value) ? value.path : undefined);
    const known = [
      ...this.state.selectedFolders,
      ...this.state.sources.map((source) => ({ ...source, shared: true })),
    ];
    folders.checkNoOverlap(root, known);
    const folder = { id: `folder-${crypto.randomBytes(6).toString('hex')}`, name: path.basename(root) || root, root };
    this.commit((s) => s.selectedFolders.push(folder));
    return null;
  }

  async source(value) {
    if (!isPlainObject(value) || typeof value.id !== 'string') fail(UNKNOWN_FOLDER);
    const { id, action } = value;
    if (action === 'share') return this.share(id, value.deviceId);
    if (action === 'remove') return this.removeFolder(id);
    if (action === 'pause') return this.pauseFolder(id, value.paused);
    fail('Choose share, remove or pause for the folder.');
  }

  async share(id, deviceId) {
    const { connection } = this.state;
    if (!connection) fail('Connect this computer before sharing a folder.');
    if (deviceId !== connection.deviceId) fail('This share request is for another computer. Refresh and try again.');
    if (this.state.sources.some((source) => source.id === id)) fail('This folder is already shared.');
    const folder = this.state.selectedFolders.find((entry) => entry.id === id);
    if (!folder) fail(UNKNOWN_FOLDER);
    const observed = await folders.scanFolder(folder.root, this.state.maxFileBytes);
    const now = iso(Date.now());
    this.commit((s) => {
      s.selectedFolders = s.selectedFolders.filter((entry) => entry.id !== id);
      s.sources.push({ ...folder, paused: false, observed, sharedAt: now, raised: { folder: false, file: false } });
    });
    return null;
  }

  removeFolder(id) {
    const known = this.state.selectedFolders.some((entry) => entry.id === id) || this.state.sources.some((entry) => entry.id === id);
    if (!known) fail(UNKNOWN_FOLDER);
    this.commit((s) => {
      s.selectedFolders = s.selectedFolders.filter((entry) => entry.id !== id);
      s.sources = s.sources.filter((entry) => entry.id !== id);
      s.runtimeRequests = s.runtimeRequests.filter((request) => request.sourceId !== id);
    });
    return null;
  }

  async pauseFolder(id, paused) {
    checkBoolean(paused, 'Choose pause or resume for the folder.');
    const source = this.state.sources.find((entry) => entry.id === id);
    if (!source) fail(UNKNOWN_FOLDER);
    const observed = paused ? source.observed : await folders.scanFolder(source.root, this.state.maxFileBytes);
    this.commit((s) => {
      const entry = s.sources.find((candidate) => candidate.id === id);
      entry.paused = paused;
      entry.observed = observed;
    });
    return null;
  }

  // ---- pausing --------------------------------------------------------------

  pause(value) {
    const paused = checkBoolean(value, 'Choose pause or resume for sharing.');
    this.commit((s) => {
      s.paused = paused;
    });
    return null;
  }

  // The updater stops sharing before an installer runs and resumes it when
  // the installer could not start. Not saved: a restarted agent shares again.
  setStopped(stopped) {
    this.stopped = stopped;
    log(stopped ? 'sharing stopped for an update' : 'sharing resumed after an update');
    return null;
  }

  // ---- runtime access -------------------------------------------------------

  runtimeConsent(value) {
    if (!isPlainObject(value)) fail('Review a current runtime access request.');
    const approved = checkBoolean(value.approved, 'Choose approve or remove runtime access.');
    if (typeof value.id !== 'string' || typeof value.digest !== 'string') fail('Review a current runtime access request.');
    const request = this.state.runtimeRequests.find((entry) => entry.id === value.id);
    if (!request || request.digest !== value.digest) fail(REQUEST_CHANGED);
    this.commit((s) => {
      const entry = s.runtimeRequests.find((candidate) => candidate.id === value.id);
      entry.approved = approved;
      if (approved) entry.lastReadAt = null; // read soon after approval
    });
    log(`${approved ? 'approved' : 'removed'} runtime access ${value.id}`);
    return null;
  }

  // ---- accounting connector -------------------------------------------------

  cadrelConfigure(value) {
    if (!this.state.connection) fail('Connect this computer before configuring the accounting connector.');
    const connector = cadrel.readConfiguration(value, this.state.cadrel, iso(Date.now()));
    this.commit((s) => {
      s.cadrel = connector;
    });
    return null;
  }

  cadrelPause(value) {
    const paused = checkBoolean(value, 'Choose pause or resume for accounting posting.');
    if (!this.state.cadrel) fail('Configure the accounting connector first.');
    this.commit((s) => {
      s.cadrel.paused = paused;
    });
    return null;
  }

  // ---- browser pilot --------------------------------------------------------

  browserProfiles(browser) {
    const remembered = this.state.browser.defaultProfiles;
    return this.pilot.profiles(browser, Object.hasOwn(remembered, browser) ? remembered[browser] : null);
  }

  browserProfileStart(value) {
    const { answer, remember } = this.pilot.start(value, this.state.browser.device, Date.now());
    if (remember) {
      this.commit((s) => {
        s.browser.defaultProfiles[value.request.browser] = remember;
      });
    }
    return answer;
  }

  // ---- the simulated service's own work -------------------------------------

  tick() {
    if (this.busy || this.work || !this.store) return;
    this.work = this.serviceStep(Date.now())
      .catch((error) => log('service step failed:', error))
      .finally(() => {
        this.work = null;
      });
  }

  // Saves a change made by the service itself; a failure is shown in the
  // status document instead of being answered to anyone.
  commitInBackground(change) {
    try {
      this.commit(change);
    } catch (error) {
      if (!(error instanceof AgentError)) throw error;
      this.problem = error.message;
    }
  }

  async serviceStep(now) {
    if (!this.state.connection || this.stopped) return;
    if (!this.state.paused) {
      this.raiseDueRequests(now);
      await this.readDueFiles(now);
    }
    const last = this.state.lastSync ? Date.parse(this.state.lastSync) : 0;
    if (now - last >= this.timing.syncInterval) await this.sync(now, { background: true });
  }

  raiseDueRequests(now) {
    const due = [];
    for (const source of this.state.sources) {
      if (source.paused) continue;
      const since = now - Date.parse(source.sharedAt);
      if (!source.raised.folder && since >= this.timing.folderRequestDelay) due.push({ source, kind: 'folder' });
      // The file request names the first file of the scan; an empty folder waits.
      const first = source.observed?.files?.[0]?.path;
      if (!source.raised.file && first && since >= this.timing.fileRequestDelay) due.push({ source, kind: 'file', path: first });
    }
    if (due.length === 0) return;
    this.commitInBackground((s) => {
      for (const { source, kind, path: filePath } of due) {
        s.runtimeRequests.push(runtime.createRequest(kind, source, s.connection, filePath, now));
        s.sources.find((entry) => entry.id === source.id).raised[kind] = true;
      }
    });
  }

  async readDueFiles(now) {
    const reads = [];
    for (const request of this.state.runtimeRequests) {
      if (!request.approved) continue;
      const source = this.state.sources.find((entry) => entry.id === request.sourceId);
      if (!source || source.paused) continue;
      if (request.lastReadAt && now - Date.parse(request.lastReadAt) < this.timing.readInterval) continue;
      let filePath = request.path;
      if (request.scope === 'folder') {
        const files = source.observed?.files ?? [];
        if (files.length === 0) continue;
        filePath = files[request.cursor % files.length].path;
      }
      const outcome = await folders.readSharedFile(source.root, filePath, this.state.maxFileBytes);
      reads.push({ request, filePath, outcome });
    }
    if (reads.length === 0) return;
    this.commitInBackground((s) => {
      for (const { request, filePath, outcome } of reads) {
        const entry = s.runtimeRequests.find((candidate) => candidate.id === request.id);
        entry.lastReadAt = iso(now);
        entry.cursor += 1;
        const record = { ok: outcome.ok, at: iso(Date.now()), path: filePath, sourceId: request.sourceId, requestId: request.id, runtimeName: request.runtimeName };
        if (outcome.ok) record.bytes = outcome.bytes;
        else record.reason = outcome.reason;
        s.activity.push(record);
      }
      s.activity.splice(0, Math.max(0, s.activity.length - ACTIVITY_LIMIT));
    });
  }

  // A check with the service: rescans the shared folders (not while sharing is
  // paused) and records the time.
  async sync(now, { reviseWaiting = false, background = false } = {}) {
    const scans = new Map();
    if (!this.state.paused && !this.stopped) {
      for (const source of this.state.sources) {
        if (!source.paused) scans.set(source.id, await folders.scanFolder(source.root, this.state.maxFileBytes));
      }
    }
    const change = (s) => {
      for (const source of s.sources) if (scans.has(source.id)) source.observed = scans.get(source.id);
      if (reviseWaiting) for (const request of s.runtimeRequests) if (!request.approved) runtime.revise(request);
      s.lastSync = iso(now);
      if (s.cadrel?.companyVerified) s.cadrel.lastSync = iso(now);
    };
    if (background) this.commitInBackground(change);
    else this.commit(change);
  }
}

module.exports = { DevAgent, RELEASE_POLICY_FILE, ACTIVITY_LIMIT };
