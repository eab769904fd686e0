// Stands in for the desktop shell's IPC inside the page (injected before the
// page's own scripts). Tests script one reply per call, or a default per
// method: { resolve: value }, { reject: reason } or { hold: true } (the call
// waits until the test releases it).
(() => {
  const calls = [];
  const queues = new Map();
  const defaults = new Map();
  const held = [];

  function settle(reply, resolve, reject) {
    if ("reject" in reply) {
      reject(reply.reject);
    } else {
      resolve(reply.resolve);
    }
  }

  window.__double = {
    calls,
    held,
    set(method, reply) {
      defaults.set(method, reply);
    },
    queue(method, ...replies) {
      queues.set(method, [...(queues.get(method) ?? []), ...replies]);
    },
    release(method, reply) {
      const index = held.findIndex((entry) => entry.method === method);
      const [entry] = held.splice(index, 1);
      settle(reply, entry.resolve, entry.reject);
    },
    reply(method) {
      return defaults.get(method)?.resolve;
    },
  };

  window.__DUVOVU_IPC__ = Object.freeze({
    invoke(command, args) {
      return new Promise((resolve, reject) => {
        if (command !== "bridge_call") {
          reject(`unknown command ${command}`);
          return;
        }
        const { method, value } = args;
        calls.push({ method, value });
        const reply = queues.get(method)?.shift() ?? defaults.get(method);
        if (reply === undefined) {
          reject(`nothing scripted for ${method}`);
        } else if (reply.hold) {
          held.push({ method, resolve, reject });
        } else {
          settle(reply, resolve, reject);
        }
      });
    },
  });
})();
