"use strict";

// Page state, rendering, user actions and polling. The page is a function of
// the last status document the host sent, plus two transient lines written
// only by actions: the folder feedback line and the error banner.
//
// app.js is joined from the modules in ui/app/, in the order ui/app/order.txt
// gives, into this one closure: state.js opens it, polling.js closes it.
// state.js: what every module shares (the bridge, the page's state, the main
// elements, small helpers).
(() => {
  const bridge = window.bridge;
  const byId = (id) => document.getElementById(id);

  // The label index.html starts with names this build's version ("… · vX.Y.Z",
  // filled in by the build); it stands in until a status document names one.
  const BUILD_VERSION = /v(\S+)$/.exec(byId("build-label")?.textContent ?? "")?.[1] ?? "";

  // Everything the page keeps between events, in one object the modules
  // share.
  const page = {
    // The last answer to a status or an action: any value, even one that is
    // not a document; undefined until the first.
    status: undefined,
    // An action runs: its buttons are disabled, and polls wait.
    busy: false,
    // Until the first render, changes of shape do not count (actions.js).
    firstRender: true,
    // Accidental second actions (actions.js): when the page last changed
    // shape, the pointer then and now, and whether the person has neither
    // moved the pointer nor typed since.
    aim: { changedAt: -Infinity, pointer: null, pointerAtChange: null, untouched: true },
    // Dates formatted in this render and in the one before (render.js).
    dates: { current: new Map(), previous: new Map() },
    // Office update editor (office.js): the settings the form was loaded
    // from, and whether the person has changed anything since.
    office: { base: null, dirty: false },
    // Browser pilot (pilot.js): the profile list shown and the browser it
    // is for, the number of the latest list request, whether a job is being
    // started, and the id of the last job started.
    pilot: { profiles: null, profilesBrowser: null, generation: 0, starting: false, jobId: null },
    // Status polling (polling.js): status calls under way, whether the last
    // answer said the agent is starting, and the quick retry waiting.
    polling: { waiting: 0, agentStarting: false, retry: null },
  };

  const ui = {
    title: byId("app-title"),
    buildLabel: byId("build-label"),
    status: byId("status"),
    error: byId("error"),
    refresh: byId("refresh"),
    pairForm: byId("pair-form"),
    url: byId("url"),
    code: byId("code"),
    name: byId("name"),
    connected: byId("connected"),
    computer: byId("computer"),
    server: byId("server"),
    lastSync: byId("last-sync"),
    pause: byId("pause"),
    disconnect: byId("disconnect"),
    shareHint: byId("share-hint"),
    sources: byId("sources"),
    folderFeedback: byId("folder-feedback"),
    addFolder: byId("add-folder"),
    sizeLimit: byId("folder-size-limit"),
    runtimeList: byId("runtime-list"),
    diagnosticsNote: byId("diagnostics-note"),
    activityList: byId("activity-list"),
    startupOption: byId("startup-option"),
    startup: byId("startup"),
    updateMessage: byId("update-message"),
    update: byId("update"),
    modeHelp: byId("mode-help"),
    closeHelp: byId("close-help"),
  };

  // Every element the scripts create goes through here, so host text is
  // always text and never markup.
  function line(tag, text) {
    const node = document.createElement(tag);
    node.textContent = text ?? "";
    return node;
  }

  // Whatever the host sent last, even a value that is not a document, must
  // leave the enabling rules working.
  const isAvailable = (status) => typeof status === "object" && status !== null && "connected" in status;
  // Plain JSON values compared by content.
  const same = (a, b) => a === b || JSON.stringify(a) === JSON.stringify(b);
