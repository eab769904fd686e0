"use strict";
// The test extension's service worker: the suite opens native-messaging ports
// from here (through Playwright's worker.evaluate) and reads what arrives on
// them, in order.
const ports = new Map();
let nextId = 1;

function deliver(entry, event) {
  const waiter = entry.waiting.shift();
  if (waiter) waiter(event);
  else entry.inbox.push(event);
}

globalThis.openPort = (host) => {
  const id = nextId++;
  const entry = { port: chrome.runtime.connectNative(host), inbox: [], waiting: [] };
  entry.port.onMessage.addListener((message) => deliver(entry, { message }));
  entry.port.onDisconnect.addListener(() =>
    deliver(entry, { disconnected: chrome.runtime.lastError?.message ?? null }));
  ports.set(id, entry);
  return id;
};

// The next message or the disconnection, as { message } or { disconnected: error text }.
globalThis.nextEvent = (id) =>
  new Promise((resolve) => {
    const entry = ports.get(id);
    if (entry.inbox.length > 0) resolve(entry.inbox.shift());
    else entry.waiting.push(resolve);
  });

globalThis.post = (id, message) => ports.get(id).port.postMessage(message);

globalThis.closePort = (id) => {
  ports.get(id).port.disconnect();
  ports.delete(id);
};
