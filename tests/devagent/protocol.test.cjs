'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { Agent, startAgent, tempDir, newKey } = require('./helpers.cjs');

test('answers each request once, in order, and writes nothing else to standard output', async (t) => {
  const agent = new Agent(t);
  const init = { directory: tempDir(t, 'storage'), key: newKey(), mode: 'personal', version: '0.2.0' };
  // All written at once: the answers must still come one per request, in order.
  const lines = [
    '{"id":1,"method":"status","value":null}',
    `{"id":2,"method":"initialize","value":${JSON.stringify(init)}}`,
    'not json at all',
    '{"id":4,"method":"status","value":',
    '{"id":5,"value":null}',
    '{"id":-6,"method":"status"}',
    '[7]',
    '{"id":8,"method":"noSuchMethod","value":null}',
    '',
    '{"id":9,"method":"pause","value":"yes"}',
    '{"id":10,"method":"status","value":null}\r',
    '{"id":11,"method":"initialize","value":null}',
    '{"id":12,"method":"shutdown","value":null}',
    '{"id":13,"method":"status","value":null}',
  ];
  agent.child.stdin.write(lines.join('\n') + '\n');

  const expected = [
    [1, 'error', 'Duvovu is not initialized yet.'],
    [2, 'result', null],
    [0, 'error', 'The request line is not valid JSON.'],
    [4, 'error', 'The request line is not valid JSON.'],
    [5, 'error', 'The request needs a method name.'],
    [0, 'error', 'The request needs a non-negative integer id.'],
    [0, 'error', 'The request line is not a JSON object.'],
    [8, 'error', 'Unknown method "noSuchMethod".'],
    [9, 'error', 'Choose pause or resume for sharing.'],
    [10, 'result', undefined],
    [11, 'error', 'Duvovu is already initialized.'],
    [12, 'result', null],
  ];
  for (const [id, member, value] of expected) {
    const response = await agent.nextResponse();
    assert.equal(response.id, id);
    assert.ok(member in response, `answer ${id} has ${member}: ${JSON.stringify(response)}`);
    if (value !== undefined) assert.deepEqual(response[member], value);
  }
  // The blank line was no request; after "shutdown" nothing more is answered.
  assert.deepEqual(await agent.ended(), { code: 0, signal: null });
  agent.assertOnlyResponses();
  assert.equal(Buffer.concat(agent.stdout).toString().split('\n').length - 1, expected.length);
});

test('a request line over the transfer limit is refused under its id and the agent goes on', async (t) => {
  const { agent } = await startAgent(t);
  const huge = JSON.stringify({ id: 41, method: 'pair', value: { url: 'x'.repeat(4194304), code: 'c', name: 'n' } });
  agent.child.stdin.write(huge.slice(0, 1000000));
  agent.child.stdin.write(huge.slice(1000000) + '\n');
  agent.nextId = 42;
  assert.deepEqual(await agent.nextResponse(), { id: 41, error: 'The request line exceeds the transfer limit.' });
  assert.equal((await agent.status()).connected, false);
  agent.assertOnlyResponses();
});

test('the agent ends when its standard input closes, after answering what it received', async (t) => {
  const { agent } = await startAgent(t);
  agent.writeLine('{"id":2,"method":"status","value":null}');
  assert.deepEqual(await agent.closeInput(), { code: 0, signal: null });
  assert.equal((await agent.nextResponse()).id, 2);
  agent.assertOnlyResponses();
});

test('initialize checks its value', async (t) => {
  const agent = new Agent(t);
  const directory = tempDir(t, 'storage');
  const good = { directory, key: newKey(), mode: 'personal', version: '0.2.0' };
  const cases = [
    [null, 'Initialize needs the storage directory, key, mode and version.'],
    [{ ...good, directory: 'relative/dir' }, 'Initialize needs the full path of the storage directory.'],
    [{ ...good, key: newKey().slice(0, 40) }, 'Initialize needs a 32-byte storage key in base64.'],
    [{ ...good, key: Buffer.alloc(33).toString('base64') }, 'Initialize needs a 32-byte storage key in base64.'],
    [{ ...good, mode: '' }, 'Initialize needs the run mode.'],
    [{ ...good, version: 2 }, 'Initialize needs the application version.'],
  ];
  for (const [value, message] of cases) {
    assert.equal(await agent.refused('initialize', value), message, JSON.stringify(value));
  }
  await agent.call('initialize', good);
  assert.equal((await agent.status()).connected, false);
});
