'use strict';
// Drives the development agent as the host does: a child process spoken to
// over its real standard input and output.

const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { within } = require('../support/within.cjs');

// ctest points at the copy the build placed beside the host; run by hand,
// the tests use the source tree.
const SIDECAR = process.env.DUVOVU_SIDECAR_DIR || path.resolve(__dirname, '../../devagent');
const AGENT_SCRIPT = path.join(SIDECAR, 'agent.cjs');
const BROWSER_HOST_SCRIPT = path.join(SIDECAR, 'browser-host.cjs');
// The product's command line; Node 20 does not know --use-system-ca.
const RUNTIME_FLAGS = process.allowedNodeEnvironmentFlags.has('--use-system-ca')
  ? ['--use-system-ca', '--no-warnings']
  : ['--no-warnings'];

// One clean-up per test: first end every process the test started (they
// may still be writing), then remove its folders.
const cleanups = new WeakMap();

function cleanupFor(t) {
  let entry = cleanups.get(t);
  if (!entry) {
    entry = { processes: [], dirs: [] };
    cleanups.set(t, entry);
    t.after(async () => {
      for (const { child, exited } of entry.processes) {
        child.kill('SIGKILL');
        await exited;
      }
      for (const dir of entry.dirs) fs.rmSync(dir, { recursive: true, force: true });
    });
  }
  return entry;
}

function tempDir(t, label) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `devagent-${label}-`));
  cleanupFor(t).dirs.push(dir);
  return dir;
}

// Starts a process whose end is awaited by the test's clean-up.
function startProcess(t, args, options) {
  const child = spawn(process.execPath, args, options);
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  cleanupFor(t).processes.push({ child, exited });
  return { child, exited };
}

function newKey() {
  return crypto.randomBytes(32).toString('base64');
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

class Agent {
  // speed divides the simulated service's delays (DUVOVU_DEVAGENT_SPEED).
  constructor(t, { speed = 200, home = os.tmpdir() } = {}) {
    ({ child: this.child, exited: this.exited } = startProcess(t, [...RUNTIME_FLAGS, AGENT_SCRIPT], {
      env: { HOME: home, TMPDIR: os.tmpdir(), DUVOVU_DEVAGENT_SPEED: String(speed) },
      stdio: ['pipe', 'pipe', 'pipe'],
    }));
    this.stdout = [];
    this.stderr = '';
    this.lines = [];
    this.waiting = [];
    this.partial = '';
    this.nextId = 1;
    this.child.stdout.on('data', (chunk) => {
      this.stdout.push(chunk);
      this.partial += chunk.toString('utf8');
      let lf;
      while ((lf = this.partial.indexOf('\n')) !== -1) {
        const line = this.partial.slice(0, lf);
        this.partial = this.partial.slice(lf + 1);
        const waiter = this.waiting.shift();
        if (waiter) waiter(line);
        else this.lines.push(line);
      }
    });
    this.child.stderr.on('data', (chunk) => {
      this.stderr += chunk.toString('utf8');
    });
  }

  writeLine(text) {
    this.child.stdin.write(text + '\n');
  }

  // The next response line, parsed.
  async nextResponse(timeoutMs = 15000) {
    const line = this.lines.length > 0
      ? this.lines.shift()
      : await new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`no answer within ${timeoutMs} ms; stderr:\n${this.stderr}`)), timeoutMs);
        this.waiting.push((text) => {
          clearTimeout(timer);
          resolve(text);
        });
      });
    return JSON.parse(line);
  }

  // Sends one request and returns its whole response object.
  async request(method, value = null) {
    const id = this.nextId++;
    this.writeLine(JSON.stringify({ id, method, value }));
    const response = await this.nextResponse();
    assert.equal(response.id, id, `answer to ${method} carries the request's id`);
    return response;
  }

  async call(method, value = null) {
    const response = await this.request(method, value);
    assert.ok(!('error' in response), `${method} failed: ${response.error}`);
    return response.result;
  }

  async refused(method, value = null) {
    const response = await this.request(method, value);
    assert.ok('error' in response, `${method} should have been refused, got ${JSON.stringify(response.result)}`);
    return response.error;
  }

  status() {
    return this.call('status');
  }

  // Polls the status document until `test` holds for it.
  async waitFor(test, what, timeoutMs = 10000) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      const status = await this.status();
      if (test(status)) return status;
      if (Date.now() > end) assert.fail(`timed out waiting for ${what}; last status: ${JSON.stringify(status)}`);
      await sleep(20);
    }
  }

  // -> { code, signal } once the process has ended.
  ended(timeoutMs = 10000) {
    return within(this.exited, timeoutMs, () => `the agent did not end within ${timeoutMs} ms; stderr:\n${this.stderr}`);
  }

  async closeInput() {
    this.child.stdin.end();
    return this.ended();
  }

  // Every byte the agent wrote to standard output must belong to a response
  // line: an object with an integer id and either a result or a text error.
  assertOnlyResponses() {
    const text = Buffer.concat(this.stdout).toString('utf8');
    assert.ok(text === '' || text.endsWith('\n'), 'output ends with a line feed');
    for (const line of text.split('\n').slice(0, -1)) {
      const response = JSON.parse(line);
      assert.deepEqual(Object.keys(response).sort(), 'error' in response ? ['error', 'id'] : ['id', 'result'], line);
      assert.ok(Number.isInteger(response.id) && response.id >= 0, line);
      if ('error' in response) assert.equal(typeof response.error, 'string', line);
    }
  }
}

async function startAgent(t, { directory, key = newKey(), ...options } = {}) {
  const agent = new Agent(t, options);
  const dir = directory ?? tempDir(t, 'storage');
  await agent.call('initialize', { directory: dir, key, mode: 'personal', version: '0.2.0' });
  return { agent, directory: dir, key };
}

const BUSINESS_PAIRING = { url: 'https://corvanta.example.com', code: 'CORV-B7K2-9QX4', name: 'Front desk' };

// Chooses and shares `folder` on a connected agent; -> the source.
async function shareFolder(agent, folder) {
  await agent.call('selectFolder', { path: folder });
  const status = await agent.status();
  const chosen = status.selectedFolders.find((entry) => entry.root === fs.realpathSync(folder));
  await agent.call('source', { id: chosen.id, action: 'share', deviceId: status.connection.deviceId });
  return (await agent.status()).sources.find((entry) => entry.id === chosen.id);
}

// Builds a folder tree: path -> text, { size } (a sparse file of that size),
// { link } (a symbolic link to that target) or {} (an empty folder).
function makeTree(root, spec) {
  for (const [relative, content] of Object.entries(spec)) {
    const full = path.join(root, relative);
    fs.mkdirSync(path.dirname(full), { recursive: true });
    if (typeof content === 'string') fs.writeFileSync(full, content);
    else if (content.link) fs.symlinkSync(content.link, full);
    else if (content.size !== undefined) fs.truncateSync((fs.writeFileSync(full, ''), full), content.size);
    else fs.mkdirSync(full, { recursive: true });
  }
  return root;
}

module.exports = {
  Agent, startAgent, startProcess, shareFolder, makeTree, tempDir, newKey, sleep, within,
  BUSINESS_PAIRING, AGENT_SCRIPT, BROWSER_HOST_SCRIPT, RUNTIME_FLAGS,
};
