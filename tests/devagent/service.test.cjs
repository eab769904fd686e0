'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startAgent, shareFolder, makeTree, tempDir, sleep, BUSINESS_PAIRING } = require('./helpers.cjs');

const BUSINESS = 'Lindqvist & Co. Accounting';
const REQUEST_CHANGED = 'The runtime request changed. Refresh and review it again.';
const UNKNOWN_FOLDER = 'This folder is no longer on the list. Refresh and try again.';
// At the test speed one read interval is 75 ms; this covers several.
const QUIET_MS = 400;

async function connectedAgent(t) {
  const started = await startAgent(t);
  await started.agent.call('pair', BUSINESS_PAIRING);
  return started;
}

async function waitForRequests(agent, sourceId) {
  const status = await agent.waitFor(
    (s) => s.runtimeRequests.filter((r) => r.sourceId === sourceId).length === 2,
    'a folder and a file request',
  );
  const mine = status.runtimeRequests.filter((r) => r.sourceId === sourceId);
  return { folder: mine.find((r) => r.scope === 'folder'), file: mine.find((r) => r.scope === 'file') };
}

function readsOf(status, requestId) {
  return status.activity.filter((entry) => entry.requestId === requestId);
}

test('pairing accepts the documented codes and refuses everything else with a reason', async (t) => {
  const { agent } = await startAgent(t);
  const good = { url: 'https://corvanta.example.com', code: 'CORV-B123-4567', name: 'Front desk' };
  const wrongCode = 'This connection code is not valid. Check it and try again.';
  const refusals = [
    [{ url: '' }, 'Enter the address of your Corvanta service.'],
    [{ url: 'corvanta.example.com' }, 'Enter a full address, such as https://corvanta.example.com.'],
    [{ url: 'http://corvanta.example.com' }, 'Use an https address. Plain http is accepted only for localhost.'],
    [{ url: 'ftp://localhost' }, 'Use an https address. Plain http is accepted only for localhost.'],
    [{ url: 'https://me:secret@corvanta.example.com' }, 'Remove the user name and password from the address.'],
    [{ url: 'https://corvanta.example.com/?code=1' }, 'Remove the part after ? or # from the address.'],
    [{ name: '  ' }, 'Enter a name for this computer.'],
    [{ name: 'x'.repeat(65) }, 'Use a computer name of at most 64 characters.'],
    [{ code: '' }, 'Enter the connection code from Corvanta.'],
    [{ url: 'https://offline.invalid' }, 'Cannot reach Corvanta at https://offline.invalid. Check the address and your network, then try again.'],
    [{ code: 'CORV-EXPIRED-0001' }, 'This connection code has expired. Ask Corvanta for a new one.'],
    [{ code: 'CORV-C123-4567' }, wrongCode],
    [{ code: 'CORV-B123-456' }, wrongCode],
    [{ code: 'B123-4567' }, wrongCode],
  ];
  for (const [change, message] of refusals) {
    assert.equal(await agent.refused('pair', { ...good, ...change }), message, JSON.stringify(change));
  }
  assert.equal((await agent.status()).connected, false);

  const before = Date.now();
  await agent.call('pair', { url: 'http://localhost:8080/', code: ' corv-a1b2-c3d4 ', name: 'Laptop' });
  let status = await agent.status();
  assert.equal(status.connected, true);
  assert.match(status.connection.deviceId, /^dev-[0-9a-f-]{36}$/);
  assert.deepEqual({ ...status.connection, deviceId: 'x' }, { name: 'Laptop', url: 'http://localhost:8080', scope: 'administrator', deviceId: 'x' });
  assert.equal(status.maxFileBytes, 25 * 1024 * 1024);
  assert.ok(Date.parse(status.lastSync) >= before);
  assert.equal(await agent.refused('pair', good), 'This computer is already connected. Disconnect it first.');

  const checked = status.lastSync;
  await sleep(5);
  await agent.call('refresh');
  assert.ok(Date.parse((await agent.status()).lastSync) > Date.parse(checked), 'refresh records a new check');

  await agent.call('disconnect');
  await agent.call('pair', good);
  status = await agent.status();
  assert.equal(status.connection.scope, 'business');
  assert.equal(status.connection.serverName, BUSINESS);
  assert.equal(status.maxFileBytes, 10 * 1024 * 1024);
});

test('a chosen folder must be a readable folder that overlaps no other chosen or shared one', async (t) => {
  const base = fs.realpathSync(makeTree(tempDir(t, 'folders'), {
    'docs/inner/a.txt': 'a',
    'shared/sub/b.txt': 'b',
    'note.txt': 'n',
    'alias': { link: 'docs' },
  }));
  const at = (name) => path.join(base, name);
  const { agent } = await connectedAgent(t);
  await agent.call('selectFolder', { path: at('docs') });
  const shared = await shareFolder(agent, at('shared'));
  assert.equal(shared.root, at('shared'));

  const refusals = [
    [undefined, 'Choose a folder.'],
    ['docs', 'Choose a folder by its full path.'],
    [at('missing'), `The folder ${at('missing')} does not exist.`],
    [at('note.txt'), `${at('note.txt')} is a file. Choose a folder.`],
    [at('docs'), 'This folder is already chosen.'],
    [at('alias'), 'This folder is already chosen.'],
    [at('docs/inner'), `This folder is inside ${at('docs')}, which you already chose. Choose folders that do not overlap.`],
    [base, `This folder contains ${at('docs')}, which you already chose. Choose folders that do not overlap.`],
    [at('shared'), 'This folder is already shared.'],
    [at('shared/sub'), `This folder is inside ${at('shared')}, which is already shared. Choose folders that do not overlap.`],
  ];
  for (const [chosen, message] of refusals) {
    assert.equal(await agent.refused('selectFolder', { path: chosen }), message, chosen);
  }
  const status = await agent.status();
  assert.deepEqual(status.selectedFolders.map((f) => [f.name, f.root]), [['docs', at('docs')]]);
});

test('a shared folder is scanned for shareable files only', async (t) => {
  const limit = 10 * 1024 * 1024;
  const root = makeTree(tempDir(t, 'scan'), {
    'report.csv': 'a,b\n1,2\n',
    'UPPER.CSV': 'x',
    'notes.txt': 'hello',
    'data.json': '{}',
    'paper.pdf': '%PDF-1.7',
    'letter.docx': 'w',
    'old.doc': 'w',
    'sheet.xlsx': 'x',
    'legacy.xls': 'x',
    'at-limit.pdf': { size: limit },
    'oversize.pdf': { size: limit + 1 },
    'nested/deeper/more.txt': 'x',
    '.hidden.csv': 'x',
    '.git/config.txt': 'x',
    'nested/.private/inner.txt': 'x',
    'program.exe': 'x',
    'photo.png': 'x',
    'README': 'x',
    'link.csv': { link: 'report.csv' },
    'linked-folder': { link: 'nested' },
  });
  const many = {};
  for (let i = 0; i < 520; i += 1) many[`batch/file-${String(i).padStart(3, '0')}.txt`] = String(i);
  const big = makeTree(tempDir(t, 'many'), many);

  const { agent } = await connectedAgent(t);
  const source = await shareFolder(agent, root);
  assert.deepEqual(source.observed.files.map((f) => f.path), [
    'UPPER.CSV', 'at-limit.pdf', 'data.json', 'legacy.xls', 'letter.docx', 'notes.txt',
    'old.doc', 'paper.pdf', 'report.csv', 'sheet.xlsx', 'nested/deeper/more.txt',
  ]);
  assert.deepEqual(source.observed.files[8], {
    path: 'report.csv', type: 'CSV', size: 8, modified: fs.statSync(path.join(root, 'report.csv')).mtime.toISOString(),
  });
  assert.equal(source.observed.skipped, 1, 'the oversize file is counted as skipped');
  assert.equal(source.observed.limited, false);
  assert.equal(source.observed.unavailable, false);

  const limited = await shareFolder(agent, big);
  assert.equal(limited.observed.files.length, 500);
  assert.equal(limited.observed.files[499].path, 'batch/file-499.txt');
  assert.equal(limited.observed.limited, true);

  fs.renameSync(root, `${root}-gone`);
  t.after(() => fs.rmSync(`${root}-gone`, { recursive: true, force: true }));
  await agent.call('refresh');
  const gone = (await agent.status()).sources.find((s) => s.id === source.id);
  assert.deepEqual({ ...gone.observed, scannedAt: 0 }, { unavailable: true, files: [], skipped: 0, limited: false, scannedAt: 0 });
});

test('sharing, pausing and removing folders, and disconnecting', async (t) => {
  const one = makeTree(tempDir(t, 'one'), { 'a.csv': 'a' });
  const two = makeTree(tempDir(t, 'two'), { 'b.csv': 'b' });
  const { agent } = await connectedAgent(t);
  await agent.call('selectFolder', { path: one });
  await agent.call('selectFolder', { path: two });
  let status = await agent.status();
  const [first, second] = status.selectedFolders;
  const deviceId = status.connection.deviceId;

  assert.equal(await agent.refused('source', { id: first.id, action: 'share', deviceId: 'dev-other' }),
    'This share request is for another computer. Refresh and try again.');
  await agent.call('source', { id: first.id, action: 'share', deviceId });
  status = await agent.status();
  assert.deepEqual(status.selectedFolders, [second]);
  assert.deepEqual(status.sources.map((s) => [s.id, s.name, s.root, s.paused]), [[first.id, first.name, first.root, false]]);

  const refusals = [
    [{ id: first.id, action: 'share', deviceId }, 'This folder is already shared.'],
    [{ id: 'folder-unknown', action: 'remove' }, UNKNOWN_FOLDER],
    [{ id: second.id, action: 'pause', paused: true }, UNKNOWN_FOLDER],
    [{ id: first.id, action: 'pause', paused: 'yes' }, 'Choose pause or resume for the folder.'],
    [{ id: first.id, action: 'rename' }, 'Choose share, remove or pause for the folder.'],
  ];
  for (const [value, message] of refusals) assert.equal(await agent.refused('source', value), message, JSON.stringify(value));

  await agent.call('source', { id: first.id, action: 'pause', paused: true });
  assert.equal((await agent.status()).sources[0].paused, true);
  await agent.call('source', { id: first.id, action: 'pause', paused: false });
  assert.equal((await agent.status()).sources[0].paused, false);

  // Removing a shared folder also ends its runtime requests.
  await waitForRequests(agent, first.id);
  await agent.call('source', { id: first.id, action: 'remove' });
  status = await agent.status();
  assert.deepEqual(status.sources, []);
  assert.deepEqual(status.runtimeRequests, []);

  await agent.call('source', { id: second.id, action: 'share', deviceId });
  await agent.call('selectFolder', { path: one });
  await agent.call('disconnect');
  status = await agent.status();
  assert.equal(status.connected, false);
  assert.equal(status.connection, undefined);
  assert.deepEqual(status.sources, []);
  assert.deepEqual(status.selectedFolders.map((f) => f.root), [fs.realpathSync(one)], 'chosen folders stay');
});

test('a runtime request: raised with every member, refused when stale, approved, read and removed', async (t) => {
  const root = makeTree(tempDir(t, 'runtime'), { 'a.csv': 'x,y\n1,2\n', 'b.txt': 'hello' });
  const { agent } = await connectedAgent(t);
  const source = await shareFolder(agent, root);
  const { folder, file } = await waitForRequests(agent, source.id);

  for (const request of [folder, file]) {
    assert.match(request.id, /^rr-[0-9a-f]{16}$/);
    assert.match(request.digest, /^[0-9a-f]{64}$/);
    assert.match(request.publicKeyHash, /^sha256:[0-9a-f]{64}$/);
    assert.equal(request.sourceId, source.id);
    assert.equal(request.company, BUSINESS);
    assert.equal(request.revision, 1);
    assert.equal(request.approved, false);
    for (const member of ['runtimeName', 'runtimeId']) assert.equal(typeof request[member], 'string');
    assert.equal(typeof request.maxAgeMs, 'number');
  }
  assert.equal(file.path, 'a.csv');
  assert.equal(folder.path, undefined);

  // A check with the service re-binds waiting requests: same id, new digest.
  await agent.call('refresh');
  const revised = (await agent.status()).runtimeRequests.find((r) => r.id === folder.id);
  assert.equal(revised.revision, 2);
  assert.notEqual(revised.digest, folder.digest);

  const refusals = [
    [{ id: folder.id, digest: folder.digest, approved: true }, REQUEST_CHANGED],
    [{ id: 'rr-0000000000000000', digest: revised.digest, approved: true }, REQUEST_CHANGED],
    [{ id: folder.id, digest: revised.digest, approved: 'true' }, 'Choose approve or remove runtime access.'],
    [{ id: 5, digest: revised.digest, approved: true }, 'Review a current runtime access request.'],
  ];
  for (const [value, message] of refusals) {
    assert.equal(await agent.refused('runtimeConsent', value), message, JSON.stringify(value));
  }

  await agent.call('runtimeConsent', { id: folder.id, digest: revised.digest, approved: true });
  const read = await agent.waitFor((s) => readsOf(s, folder.id).length >= 2, 'two reads of the folder');
  assert.equal(read.runtimeRequests.find((r) => r.id === folder.id).approved, true);
  const [firstRead, secondRead] = readsOf(read, folder.id);
  assert.deepEqual([firstRead.ok, firstRead.path, firstRead.bytes], [true, 'a.csv', 8]);
  assert.deepEqual([secondRead.ok, secondRead.path, secondRead.bytes], [true, 'b.txt', 5]);
  assert.ok(Number.isFinite(Date.parse(firstRead.at)));
  assert.equal(readsOf(read, file.id).length, 0, 'a request waiting for consent is never read');

  await agent.call('runtimeConsent', { id: folder.id, digest: revised.digest, approved: false });
  const removed = await agent.status();
  assert.equal(removed.runtimeRequests.find((r) => r.id === folder.id).approved, false);
  await sleep(QUIET_MS);
  assert.equal(readsOf(await agent.status(), folder.id).length, readsOf(removed, folder.id).length);
});

test('a read of a file that is gone shows in the activity as unavailable', async (t) => {
  const root = makeTree(tempDir(t, 'deleted'), { 'invoice.csv': 'total\n10\n' });
  const { agent } = await connectedAgent(t);
  const source = await shareFolder(agent, root);
  const { file } = await waitForRequests(agent, source.id);
  fs.rmSync(path.join(root, 'invoice.csv'));

  await agent.call('runtimeConsent', { id: file.id, digest: file.digest, approved: true });
  const status = await agent.waitFor((s) => readsOf(s, file.id).length > 0, 'a read of the deleted file');
  const [entry] = readsOf(status, file.id);
  assert.deepEqual([entry.ok, entry.path, entry.reason], [false, 'invoice.csv', 'missing']);
});

test('pausing sharing, a paused folder and a stop for the updater all stop reads until resumed', async (t) => {
  const root = makeTree(tempDir(t, 'pause'), { 'a.csv': 'a' });
  const { agent } = await connectedAgent(t);
  const source = await shareFolder(agent, root);
  const { folder } = await waitForRequests(agent, source.id);
  await agent.call('runtimeConsent', { id: folder.id, digest: folder.digest, approved: true });
  await agent.waitFor((s) => readsOf(s, folder.id).length > 0, 'a first read');

  const holds = [
    ['pause', ['pause', true], ['pause', false]],
    ['paused folder', ['source', { id: source.id, action: 'pause', paused: true }], ['source', { id: source.id, action: 'pause', paused: false }]],
    ['stop', ['stop', null], ['resume', null]],
  ];
  for (const [name, [method, value], [again, againValue]] of holds) {
    await agent.call(method, value);
    const held = await agent.status();
    if (name !== 'paused folder') assert.equal(held.paused, true, name);
    await sleep(QUIET_MS);
    const reads = readsOf(held, folder.id).length;
    assert.equal(readsOf(await agent.status(), folder.id).length, reads, `${name} holds reads`);
    await agent.call(again, againValue);
    assert.equal((await agent.status()).paused, false, name);
    await agent.waitFor((s) => readsOf(s, folder.id).length > reads, `reads after ${name} ends`);
  }
  assert.equal(await agent.refused('pause', 'yes'), 'Choose pause or resume for sharing.');
});

test('the accounting connector checks its configuration and reports its state', async (t) => {
  const { agent } = await startAgent(t);
  const company = { name: 'Harbour Traders', guid: '9c1f2a40-6d3b-4e8a-b1f7-2d5c8e9a0b14' };
  const config = { company, tenantId: 'tenant-42', mode: 'simulator', writesEnabled: true };
  assert.deepEqual((await agent.status()).cadrel,
    { configured: false, companyVerified: false, code: 'not_configured', writesEnabled: false, paused: false });
  assert.equal(await agent.refused('cadrelConfigure', { config }), 'Connect this computer before configuring the accounting connector.');
  assert.equal(await agent.refused('cadrelPause', true), 'Configure the accounting connector first.');
  await agent.call('pair', BUSINESS_PAIRING);

  const refusals = [
    [{ config: 'text' }, 'Paste the connector configuration as a JSON object.'],
    [{ config, options: 'live' }, 'The connector options must be a JSON object.'],
    [{ config, options: { liveEnabled: 'yes' } }, 'Set liveEnabled to true or false.'],
    [{ config: { ...config, company: undefined } }, "The configuration needs company.name, the Tally company's name."],
    [{ config: { ...config, company: { name: 'Harbour Traders' } } }, "The configuration needs company.guid, the Tally company's identifier."],
    [{ config: { ...config, tenantId: '' } }, 'The configuration needs tenantId, the Corvanta tenant it is bound to.'],
    [{ config: { ...config, mode: 'tally' } }, 'The configuration\'s mode must be "simulator" or left out.'],
    [{ config: { ...config, writesEnabled: 'yes' } }, 'Set writesEnabled to true or false.'],
  ];
  for (const [value, message] of refusals) {
    assert.equal(await agent.refused('cadrelConfigure', value), message, JSON.stringify(value));
  }
  assert.equal((await agent.status()).cadrel.configured, false);

  const common = { configured: true, company, tenantId: 'tenant-42', paused: false };
  const outcomes = [
    [{ config }, { ...common, mode: 'simulator', companyVerified: false, code: 'live_disabled', writesEnabled: false }],
    [{ config, options: { liveEnabled: false } }, { ...common, mode: 'simulator', companyVerified: false, code: 'live_disabled', writesEnabled: false }],
    [{ config, options: { liveEnabled: true } }, { ...common, mode: 'simulator', companyVerified: true, code: 'ready', writesEnabled: true }],
    [{ config: { ...config, mode: undefined }, options: { liveEnabled: true } }, { ...common, companyVerified: false, code: 'tally_unreachable', writesEnabled: true }],
  ];
  for (const [value, expected] of outcomes) {
    await agent.call('cadrelConfigure', value);
    const { lastSync, ...cadrel } = (await agent.status()).cadrel;
    assert.deepEqual(cadrel, expected, JSON.stringify(value));
    assert.equal(lastSync !== undefined, expected.companyVerified, 'a verified company has a last sync');
  }

  await agent.call('cadrelPause', true);
  assert.equal((await agent.status()).cadrel.paused, true);
  await agent.call('cadrelConfigure', { config });
  assert.equal((await agent.status()).cadrel.paused, true, 'saving a configuration keeps posting paused');
  assert.equal(await agent.refused('cadrelPause', 'no'), 'Choose pause or resume for accounting posting.');
});
