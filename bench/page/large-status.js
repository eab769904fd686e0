// Injected into the real page before its scripts: a shell stand-in that
// answers `status` and `refresh` with a large status document, and a timer
// that measures one action's full render pass.
(() => {
  const START = Date.UTC(2025, 2, 3, 9, 30, 0);
  const sources = Array.from({ length: 200 }, (_, i) => ({
    id: `s${i}`,
    name: `Folder ${i}`,
    root: `D:\\Shares\\Department ${i % 17}\\Folder ${i}`,
    paused: i % 11 === 0,
    observed: { files: Array.from({ length: i % 40 }, (_, f) => `file-${f}.csv`), skipped: i % 5, limited: i % 23 === 0 },
  }));
  const runtimeRequests = Array.from({ length: 200 }, (_, i) => ({
    id: `r${i}`,
    digest: `sha256:${i.toString(16).padStart(8, "0")}`,
    sourceId: `s${(i * 7) % 210}`,
    scope: i % 2 === 0 ? "folder" : "file",
    path: `reports/2025/${i}.csv`,
    runtimeName: `Runtime ${i}`,
    company: "Harbour Bakery",
    runtimeId: `rt-${i}`,
    publicKeyHash: `kh-${i}`,
    revision: i,
    maxAgeMs: 90000,
    approved: i % 3 === 0,
  }));
  const activity = Array.from({ length: 1000 }, (_, i) => ({ ok: i % 9 !== 0, at: START - (1000 - i) * 60000 }));
  const doc = {
    connected: true,
    paused: false,
    mode: "personal",
    version: "0.2.0",
    startup: false,
    startupManaged: false,
    packaged: true,
    updates: "Duvovu is up to date.",
    maxFileBytes: 26214400,
    lastSync: START,
    connection: { name: "Front desk PC", url: "https://bakery.corvanta.example", scope: "business", serverName: "Harbour Bakery", deviceId: "d1" },
    selectedFolders: [{ id: "sel-1", name: "Invoices", root: "C:\\Invoices" }],
    sources,
    runtimeRequests,
    activity,
    cadrel: { configured: true, paused: false },
  };

  window.__DUVOVU_IPC__ = Object.freeze({
    invoke: (command, { method }) => (method === "status" || method === "refresh"
      ? Promise.resolve(doc)
      : Promise.reject(`not part of the benchmark: ${method}`)),
  });

  // "Check connection" runs the page's action wrapper: it disables every
  // button, awaits the answer, renders it in full and applies the enabling
  // rules. A mutation observer fires right after that synchronous pass, so
  // each sample is the whole action, an upper bound for render() alone.
  // With `layout` the sample also includes the style and layout work the
  // browser must do before painting the result.
  window.__bench = {
    sample(layout) {
      return new Promise((resolve) => {
        const list = document.getElementById("activity-list");
        const observer = new MutationObserver(() => {
          observer.disconnect();
          if (layout) {
            void document.body.offsetHeight;
          }
          resolve(performance.now() - start);
        });
        observer.observe(list, { childList: true });
        const start = performance.now();
        document.getElementById("refresh").click();
      });
    },
    counts: () => ({
      sources: document.querySelectorAll("#sources .source").length,
      runtime: document.querySelectorAll("#runtime-list .source").length,
      activity: document.querySelectorAll("#activity-list .activity-row").length,
    }),
  };
})();
