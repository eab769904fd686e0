"use strict";

// Page state, rendering, user actions and polling. The page is a function of
// the last status document the host sent, plus two transient lines written
// only by actions: the folder feedback line and the error banner.
(() => {
  const bridge = window.bridge;
  const byId = (id) => document.getElementById(id);

  const POLL_MS = 4000;
  // The label index.html starts with names this build's version ("… · vX.Y.Z",
  // filled in by the build); it stands in until a status document names one.
  const BUILD_VERSION = /v(\S+)$/.exec(byId("build-label")?.textContent ?? "")?.[1] ?? "";
  const MIB = 1048576;
  const ACTION_FAILED = "Duvovu could not finish this action. Try again.";

  let state;
  let busy = false;

  // Office update editor: the settings the form was loaded from, and whether
  // the person has changed anything since.
  let updateBase = null;
  let updateDirty = false;

  // Browser pilot panel.
  let profileList = null;
  let profileBrowser = null;
  let loadGeneration = 0;
  let startingProfile = false;
  let pilotId = null;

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

  const cadrelUi = {
    writes: byId("cadrel-writes"),
    status: byId("cadrel-status"),
    company: byId("cadrel-company"),
    sync: byId("cadrel-sync"),
    pause: byId("cadrel-pause"),
    form: byId("cadrel-form"),
    config: byId("cadrel-config"),
    save: byId("cadrel-save"),
  };

  const officeUi = {
    block: byId("office-updates"),
    status: byId("office-update-status"),
    versions: byId("office-update-versions"),
    result: byId("office-update-result"),
    checked: byId("office-update-checked"),
    policy: byId("office-update-policy"),
    editor: byId("office-update-editor"),
    form: byId("office-update-form"),
    fields: byId("office-update-fields"),
    paused: byId("office-update-paused"),
    any: byId("office-update-any"),
    window: byId("office-update-window"),
    start: byId("office-update-start"),
    duration: byId("office-update-duration"),
    preview: byId("office-update-preview"),
    save: byId("office-update-save"),
    reset: byId("office-update-reset"),
    feedback: byId("office-update-feedback"),
  };

  const pilotUi = {
    section: byId("browser-pilot"),
    browser: byId("pilot-browser"),
    mode: byId("pilot-mode"),
    load: byId("pilot-profiles"),
    profile: byId("pilot-profile"),
    rememberLabel: byId("pilot-remember-label"),
    remember: byId("pilot-remember"),
    privateNote: byId("pilot-private-note"),
    channel: byId("pilot-channel"),
    kind: byId("pilot-kind"),
    downloadLabel: byId("pilot-download-label"),
    download: byId("pilot-download"),
    start: byId("pilot-start"),
    revoke: byId("pilot-revoke"),
    receipt: byId("pilot-receipt"),
    status: byId("pilot-status"),
    queue: byId("pilot-queue"),
  };

  // Every element the scripts create goes through here, so host text is
  // always text and never markup.
  function line(tag, text) {
    const node = document.createElement(tag);
    node.textContent = text ?? "";
    return node;
  }

  // ---- Patching ----
  // Renders write through these helpers and change only what differs, so a
  // poll that brings nothing new leaves the DOM as it is, and what the person
  // is doing (focus, an open section, a selection, typed text, the scroll
  // position) survives every poll.

  function setText(node, text) {
    if (node.textContent !== text) {
      node.textContent = text;
    }
  }

  function setHidden(node, hidden) {
    if (node.hidden !== hidden) {
      node.hidden = hidden;
      shapeChanged();
    }
  }

  function setDisabled(node, disabled) {
    if (node.disabled !== disabled) {
      node.disabled = disabled;
    }
  }

  function setLabel(button, text) {
    if (button.textContent !== text) {
      button.textContent = text;
      relabelled(button);
    }
  }

  // Makes `target` match `fresh` (a newly built version of the same row),
  // keeping the nodes that stay: a focused button stays focused and an open
  // disclosure stays open. `disabled` belongs to the enabling rules.
  const KEPT_ATTRIBUTES = new Set(["open", "disabled"]);
  function morph(target, fresh) {
    for (const name of target.getAttributeNames()) {
      if (!fresh.hasAttribute(name) && !KEPT_ATTRIBUTES.has(name)) {
        target.removeAttribute(name);
      }
    }
    for (const name of fresh.getAttributeNames()) {
      const value = fresh.getAttribute(name);
      if (target.getAttribute(name) !== value) {
        target.setAttribute(name, value);
      }
    }
    if (target.press !== fresh.press) {
      target.press = fresh.press;
    }
    const wanted = Array.from(fresh.childNodes);
    wanted.forEach((node, index) => {
      const current = target.childNodes[index];
      if (current === undefined) {
        target.append(node);
        shapeChanged();
      } else if (current.nodeType === Node.TEXT_NODE && node.nodeType === Node.TEXT_NODE) {
        if (current.data !== node.data) {
          current.data = node.data;
          if (target.localName === "button") {
            relabelled(target);
          }
        }
      } else if (current.nodeName === node.nodeName) {
        morph(current, node);
      } else {
        current.replaceWith(node);
        shapeChanged();
      }
    });
    while (target.childNodes.length > wanted.length) {
      target.lastChild.remove();
      shapeChanged();
    }
  }

  // Brings a list's children in step with `rows`, each { key, sig, build }:
  // `key` names the row's identity, `sig` everything it shows or acts on.
  // A row whose key and sig are unchanged is left alone; a changed row is
  // patched in place; rows are only inserted, moved or removed as needed.
  // The rows last placed are kept on the container (`rows`), so an unchanged
  // list is recognised without walking the DOM.
  function patchList(container, rows) {
    const keys = uniqueKeys(rows.map((entry) => entry.key));
    const previous = container.rows ?? [];
    const present = new Map(previous.map((node) => [node.rowKey, node]));
    const wanted = rows.map(({ sig, build }, index) => {
      const key = keys[index];
      let node = present.get(key);
      if (node === undefined) {
        node = build();
        node.rowKey = key;
        node.rowSig = sig;
      } else if (node.rowSig !== sig) {
        morph(node, build());
        node.rowSig = sig;
      }
      return node;
    });
    container.rows = wanted;
    if (wanted.length === previous.length && container.childNodes.length === wanted.length
      && wanted.every((node, index) => node === previous[index])) {
      return;
    }
    const keep = new Set(wanted);
    const focused = container.contains(document.activeElement) ? document.activeElement : null;
    let lostFocusAt = -1;
    Array.from(container.childNodes).forEach((node, index) => {
      if (!keep.has(node)) {
        if (focused !== null && node.contains(focused)) {
          lostFocusAt = index;
        }
        node.remove();
        shapeChanged();
      }
    });
    let cursor = container.firstChild;
    for (const node of wanted) {
      if (node === cursor) {
        cursor = cursor.nextSibling;
      } else {
        container.insertBefore(node, cursor);
        shapeChanged();
      }
    }
    // A poll removed the row the person was on: stay in the list, on the
    // row that took its place. (After an action, the action decides.)
    if (lostFocusAt >= 0 && !busy) {
      const near = [container.children[lostFocusAt], container.children[lostFocusAt - 1], container]
        .find((node) => node?.hasAttribute("tabindex"));
      near?.focus();
    }
  }

  // Entries with equal keys (two reads at the same moment) are told apart by
  // their order.
  function uniqueKeys(keys) {
    const seen = new Map();
    return keys.map((key) => {
      const n = seen.get(key) ?? 0;
      seen.set(key, n + 1);
      return n === 0 ? key : `${key}#${n}`;
    });
  }

  // ---- Accidental second actions ----
  // A click is ignored when, within the last half second, the page changed
  // shape (a row or control appeared, went or was relabelled) and the person
  // has since neither moved the pointer nor typed: the click was aimed at
  // what used to be there (a double click on "Share with …" must not land on
  // "Remove folder"). Any activation, keyboard included, of a button whose
  // label changed within that half second is ignored too. The first render
  // does not count: until then every button is disabled.
  const SETTLE_MS = 500;
  const POINTER_SLACK_PX = 4;
  let firstRender = true;
  let shapeChangedAt = -Infinity;
  let pointer = null;
  let pointerAtChange = null;
  let untouched = true;

  function shapeChanged() {
    if (!firstRender) {
      shapeChangedAt = performance.now();
      pointerAtChange = pointer;
      untouched = true;
    }
  }

  function relabelled(button) {
    if (!firstRender) {
      button.relabelledAt = performance.now();
      shapeChanged();
    }
  }

  document.addEventListener("pointermove", (event) => {
    pointer = { x: event.clientX, y: event.clientY };
    if (untouched && (pointerAtChange === null
      || Math.hypot(pointer.x - pointerAtChange.x, pointer.y - pointerAtChange.y) > POINTER_SLACK_PX)) {
      untouched = false;
    }
  }, { capture: true, passive: true });
  for (const type of ["keydown", "input"]) {
    document.addEventListener(type, () => {
      untouched = false;
    }, { capture: true, passive: true });
  }

  function mistaken(event, button) {
    const now = performance.now();
    if (now - (button.relabelledAt ?? -Infinity) < SETTLE_MS) {
      return true;
    }
    return event.detail > 0 && untouched && now - shapeChangedAt < SETTLE_MS;
  }

  document.addEventListener("click", (event) => {
    const target = event.target instanceof Element ? event.target.closest("button") : null;
    if (target !== null && mistaken(event, target)) {
      event.preventDefault();
      event.stopImmediatePropagation();
    }
  }, true);

  // Row buttons carry their action as `press`; one listener per list.
  for (const list of [ui.sources, ui.runtimeList]) {
    list.addEventListener("click", (event) => {
      const target = event.target instanceof Element ? event.target.closest("button") : null;
      target?.press?.();
    });
  }

  // Dates are formatted once per distinct value: every poll re-renders up to
  // a thousand activity rows whose times rarely change. Only the values of
  // the last render are kept.
  let dateTexts = new Map();
  let previousDateTexts = new Map();
  function when(value) {
    let shown = dateTexts.get(value) ?? previousDateTexts.get(value);
    if (shown === undefined) {
      shown = new Date(value).toLocaleString();
    }
    dateTexts.set(value, shown);
    return shown;
  }
  function startDateRound() {
    previousDateTexts = dateTexts;
    dateTexts = new Map();
  }
  // Whatever the host sent last, even a value that is not a document, must
  // leave the enabling rules working.
  const isAvailable = (status) => typeof status === "object" && status !== null && "connected" in status;
  // Plain JSON values compared by content.
  const same = (a, b) => a === b || JSON.stringify(a) === JSON.stringify(b);

  function showError(text) {
    setText(ui.error, text || "");
    setHidden(ui.error, !text);
  }

  function folderFeedback(text, isError = false) {
    const className = isError ? "error" : "hint";
    if (ui.folderFeedback.className !== className) {
      ui.folderFeedback.className = className;
    }
    setText(ui.folderFeedback, text);
  }

  // A row button; `name` completes its accessible name with the row's
  // runtime or folder, since the same label repeats on every row.
  function button(text, className, name, press) {
    const node = line("button", text);
    node.type = "button";
    node.className = className;
    node.setAttribute("aria-label", `${text}: ${name}`);
    node.press = press;
    return node;
  }

  function row() {
    const node = line("div", "");
    node.className = "source";
    node.tabIndex = -1;
    return node;
  }

  // ---- Enabling rules ----

  function controls() {
    const available = isAvailable(state);
    const office = available && state.mode === "office";

    const ruled = new Map([
      [cadrelUi.pause, busy || !state?.cadrel?.configured],
      [cadrelUi.save, busy || state?.connected !== true],
      [ui.update, busy || !available || office],
      ...officeButtonRules(),
    ]);
    for (const node of document.querySelectorAll("button")) {
      setDisabled(node, ruled.get(node) ?? (busy || !available));
    }
    setDisabled(ui.startup, busy || !available || state.packaged !== true || office);
    officeControls();
  }

  // ---- Run wrapper ----

  const main = document.querySelector("main");

  function setBusy(value) {
    busy = value;
    if (value) {
      main.setAttribute("aria-busy", "true");
    } else {
      main.removeAttribute("aria-busy");
    }
    controls();
  }

  async function run(operation, folderProgress) {
    if (busy) {
      return;
    }
    const before = focusPoint();
    setBusy(true);
    let failedAt = null;
    const report = (text) => {
      failedAt = folderProgress ? ui.folderFeedback : ui.error;
      return folderProgress ? folderFeedback(text, true) : showError(text);
    };
    if (folderProgress) {
      folderFeedback(folderProgress);
    }
    try {
      const answer = await operation();
      if (answer.error !== undefined && !("connected" in answer)) {
        report(answer.error);
      } else {
        render(answer);
        if (folderProgress) {
          folderFeedback(answer.folderPickerCancelled === true ? "No folder selected." : "");
        }
      }
    } catch {
      report(ACTION_FAILED);
    } finally {
      setBusy(false);
      refocus(before, failedAt);
    }
  }

  // ---- Focus after actions ----
  // Disabling the buttons while an action runs drops their focus; when it
  // ends, focus goes where the person continues: where a failure is shown,
  // the control they used, a row the action added, else the row next to a
  // removed one, the connection block or the address field. Never the body.

  const ROW_LISTS = [ui.sources, ui.runtimeList];

  function focusPoint() {
    const origin = document.activeElement;
    const originRow = origin?.closest?.("[tabindex='-1']");
    const inList = originRow !== null && originRow !== undefined && ROW_LISTS.includes(originRow.parentElement);
    return {
      origin,
      originRow: inList ? originRow : null,
      neighbours: inList ? [originRow.nextElementSibling, originRow.previousElementSibling] : [],
      list: inList ? originRow.parentElement : null,
      keys: new Set(ROW_LISTS.flatMap((list) => Array.from(list.children, (node) => node.rowKey))),
    };
  }

  const shown = (node) => node?.isConnected === true && node.closest("[hidden]") === null;

  // `failedAt`: where the outcome is shown, when focus belongs there.
  function refocus(before, failedAt) {
    const current = document.activeElement;
    if (current !== null && current !== document.body && current !== before.origin) {
      return; // the person has moved on during the action
    }
    // The control used, while it is still there (its row may have changed);
    // else the row the action produced in its list (a shared or a chosen
    // folder). Rows that arrived elsewhere in the same answer do not count.
    const adding = before.origin === ui.addFolder;
    const kept = !adding && shown(before.origin) && before.origin !== document.body ? before.origin : null;
    const worked = before.list ?? (adding ? ui.sources : null);
    const added = Array.from(worked?.children ?? [])
      .find((node) => node.rowKey !== undefined && !before.keys.has(node.rowKey));
    const target = failedAt
      ?? kept
      ?? added
      ?? [before.origin, before.originRow, ...before.neighbours].find((node) => shown(node) && node !== document.body)
      ?? before.list
      ?? (state?.connected === true ? ui.connected : ui.url);
    if (shown(target) && target !== current) {
      target.focus();
    }
  }

  // ---- Rendering ----

  function render(status) {
    if (state?.connected === true && status.connected === false) {
      folderFeedback("");
    }
    firstRender = state === undefined;
    state = status;
    startDateRound();
    const office = status.mode === "office";
    const version = status.version || BUILD_VERSION;

    setText(ui.sizeLimit, status.connected && status.maxFileBytes
      ? `Up to ${status.maxFileBytes / MIB} MiB per file on this connection.`
      : "The connected Corvanta sets the file size limit.");
    renderCadrel(status.cadrel);
    setText(ui.title, office ? "Corvanta Duvovu Office" : "Corvanta Duvovu");
    setText(ui.buildLabel, `${office ? "Office" : "Personal"} · v${version}`);
    setHidden(ui.startupOption, office);
    setText(ui.modeHelp, office
      ? "Windows Services manages startup. Sharing can continue after you sign out, while this computer is awake."
      : "Personal Duvovu runs while you are signed in.");
    setText(ui.closeHelp, office
      ? "Closing or quitting this window leaves Office sharing running. Use Pause sharing to stop new reads."
      : "Closing this window keeps Duvovu in your tray. Use Quit to stop it.");
    setText(ui.updateMessage, status.updates ?? "");
    renderOffice(status);

    // The enabling rules are applied once, when the buttons of this render
    // exist.
    if (!("connected" in status)) {
      controls();
      setText(ui.status, office ? "Service unavailable" : "Needs attention");
      setText(ui.shareHint, office
        ? "Duvovu cannot open the folder picker. Check that the Office service is running and open Duvovu as the Windows user chosen during setup."
        : "Restart Duvovu to open the folder picker.");
      patchList(ui.sources, []);
      showError(status.error);
      return;
    }

    const connected = Boolean(status.connected);
    const connection = status.connection ?? {};
    showError(status.error);
    setText(ui.status, !connected ? "Not connected"
      : status.paused ? "Sharing paused"
        : status.error ? "Needs attention"
          : "Connected");

    setHidden(ui.pairForm, connected);
    setHidden(ui.connected, !connected);
    setHidden(ui.refresh, !connected);
    setText(ui.computer, connection.name ?? "");

    const business = connection.scope === "business";
    const who = business ? connection.serverName || "this business" : "";
    setHidden(ui.diagnosticsNote, !business);
    setText(ui.server, business ? `${who} · ${connection.url}` : connection.url ?? "");
    setText(ui.shareHint, !connected
      ? "Choose a folder now. After you connect, you decide which folders to share."
      : business
        ? `Sharing lets ${who} see file names and details. To read the files, its Owner or admin must connect the folder and you must approve access here.`
        : `Sharing lets your Corvanta administrator at ${connection.url} list and read files in the folder. Runtime access needs separate approval.`);
    setText(ui.lastSync, status.lastSync ? `Last checked ${when(status.lastSync)}` : "Waiting for the first check");
    setLabel(ui.pause, status.paused ? "Resume sharing" : "Pause sharing");
    ui.startup.checked = Boolean(status.startup);
    setText(ui.updateMessage, status.updates ?? "");

    renderFolders(status, connected, connection, business ? `Share with ${who}` : "Share with your administrator");
    renderRuntime(status);
    renderActivity(status);
    controls();
  }

  // Rows are keyed by identity and carry a signature of everything they show
  // or act on, so only rows whose signature changed are touched.
  const signature = (...parts) => JSON.stringify(parts);

  function renderFolders(status, connected, connection, shareLabel) {
    const selected = status.selectedFolders ?? [];
    const rows = [];

    for (const folder of selected) {
      rows.push({
        key: `chosen:${folder.id}`,
        sig: signature(folder.name, folder.root, connected, shareLabel, connection.deviceId),
        build: () => chosenFolderRow(folder, connected, connection, shareLabel),
      });
    }

    if (selected.length > 0 && !connected) {
      rows.push({
        key: "connect-link",
        sig: "",
        build: () => {
          const link = line("a", "Connect this computer to share a folder");
          link.href = "#connection";
          return link;
        },
      });
    }

    for (const source of status.sources) {
      const stateText = sourceState(source);
      const limited = Boolean(source.observed?.limited);
      rows.push({
        key: `shared:${source.id}`,
        sig: signature(source.name, source.root, stateText, limited, Boolean(source.paused)),
        build: () => sharedFolderRow(source, stateText, limited),
      });
    }

    if (selected.length === 0 && status.sources.length === 0) {
      rows.push({
        key: "empty",
        sig: "",
        build: () => {
          const empty = line("p", "No folders shared yet.");
          empty.className = "empty";
          return empty;
        },
      });
    }
    patchList(ui.sources, rows);
  }

  function chosenFolderRow(folder, connected, connection, shareLabel) {
    const node = row();
    const actions = line("div", "");
    actions.className = "actions";
    if (connected) {
      const share = button(shareLabel, "secondary", folder.name, () => run(
        () => bridge.source({ id: folder.id, action: "share", deviceId: connection.deviceId }),
        "Sharing the folder…"));
      share.setAttribute("aria-describedby", "share-hint");
      actions.append(share);
    }
    actions.append(button("Remove folder", "secondary", folder.name, () => run(
      () => bridge.source({ id: folder.id, action: "remove" }), "Removing the folder…")));
    node.append(line("strong", folder.name), line("small", folder.root), line("small", "Only on this computer"), actions);
    return node;
  }

  function sharedFolderRow(source, stateText, limited) {
    const node = row();
    node.append(line("strong", source.name), line("small", source.root), line("small", stateText));
    if (limited) {
      node.append(line("small", "Scan limit reached. Choose a smaller folder to include every file."));
    }
    const actions = line("div", "");
    actions.className = "actions";
    actions.append(
      button(source.paused ? "Resume folder" : "Pause folder", "secondary", source.name, () => run(
        () => bridge.source({ id: source.id, action: "pause", paused: !source.paused }),
        "Updating the folder…")),
      button("Remove folder", "secondary", source.name, () => run(
        () => bridge.source({ id: source.id, action: "remove" }), "Updating the folder…")));
    node.append(actions);
    return node;
  }

  function sourceState(source) {
    const observed = source.observed;
    if (source.paused) {
      return "Sharing paused";
    }
    if (observed?.unavailable) {
      return "Folder unavailable";
    }
    const files = observed?.files?.length ?? 0;
    const skipped = observed?.skipped ?? 0;
    return `${files} available ${files === 1 ? "file" : "files"} · ${skipped} skipped`;
  }

  function renderRuntime(status) {
    const requests = status.runtimeRequests ?? [];
    const sourcesById = new Map();
    for (const entry of status.sources) {
      if (!sourcesById.has(entry.id)) {
        sourcesById.set(entry.id, entry);
      }
    }
    const rows = requests.map((request) => {
      const source = sourcesById.get(request.sourceId);
      const sourceName = source ? source.name : "Unavailable folder";
      return {
        key: `request:${JSON.stringify([request.id, request.digest])}`,
        sig: signature(sourceName, request.scope, request.runtimeName, request.company, request.path, request.maxAgeMs,
          Boolean(request.approved), request.runtimeId, request.publicKeyHash, request.revision),
        build: () => runtimeRow(request, sourceName),
      };
    });
    if (rows.length === 0) {
      rows.push({
        key: "empty",
        sig: "",
        build: () => line("p", "No runtime file or folder requests. Prepare a computer source in Deploy to request access."),
      });
    }
    patchList(ui.runtimeList, rows);
  }

  function runtimeRow(request, sourceName) {
    const folder = request.scope === "folder";
    const where = folder ? `Whole folder: ${sourceName}` : `${sourceName} / ${request.path}`;
    const node = row();
    node.append(
      line("strong", request.runtimeName),
      line("small", `Organization: ${request.company}`),
      line("small", where));
    if (folder) {
      const note = line("p", "This Corvanta will be able to list and read every shared file in this folder, now and as files are added or changed. Access is read-only: Duvovu never changes, moves or deletes your files.");
      note.className = "hint";
      node.append(note);
    }
    node.append(
      line("small", `Maximum source age: ${request.maxAgeMs / 1000} seconds`),
      line("small", request.approved ? "Runtime access allowed" : "Awaiting your consent"));

    // Repeated on every row: the runtime and its folder or file complete the names.
    const named = `${request.runtimeName}, ${where}`;
    const identity = line("details", "");
    const summary = line("summary", "Runtime identity");
    summary.setAttribute("aria-label", `Runtime identity: ${named}`);
    identity.append(
      summary,
      line("small", `Target: ${request.runtimeId}`),
      line("small", `Key fingerprint: ${request.publicKeyHash}`),
      line("small", `Binding revision: ${request.revision}`));
    node.append(identity);

    const label = request.approved ? "Remove runtime access" : folder ? "Approve this folder" : "Approve this file";
    const actions = line("div", "");
    actions.className = "actions";
    actions.append(button(label, request.approved ? "secondary" : "primary", named, () => run(
      () => bridge.runtimeConsent({ id: request.id, digest: request.digest, approved: !request.approved }))));
    node.append(actions);
    return node;
  }

  // Activity rows are keyed by their entry; an entry never changes what it
  // shows, so a row once built is only moved or removed.
  function renderActivity(status) {
    const entries = [...status.activity].reverse();
    const rows = entries.map((entry) => ({
      key: `${entry.ok ? "read" : "unavailable"}:${entry.at}`,
      sig: "",
      build: () => {
        const node = line("p", `${entry.ok ? "File read" : "File unavailable"} · ${when(entry.at)}`);
        node.className = "activity-row";
        return node;
      },
    }));
    if (rows.length === 0) {
      rows.push({ key: "empty", sig: "", build: () => line("p", "No file requests yet.") });
    }
    patchList(ui.activityList, rows);
  }

  // ---- Accounting panel ----

  function renderCadrel(cadrel) {
    const info = cadrel ?? {};
    setText(cadrelUi.writes, !info.writesEnabled ? "Writes disabled"
      : info.mode === "simulator" ? "Simulator writes enabled"
        : "Approved posting enabled");
    setText(cadrelUi.status, !info.configured ? "No accounting connector configured."
      : info.companyVerified ? "Accounting company verified."
        : info.code === "live_disabled" ? "Live Tally access disabled."
          : "Tally is not ready. Check the intended company and connection.");
    setText(cadrelUi.company, info.company
      ? `Intended company: ${info.company.name} · ${info.company.guid} · Tenant: ${info.tenantId}`
      : "");
    setText(cadrelUi.sync, `Last successful accounting sync: ${info.lastSync ? when(info.lastSync) : "Never"}. `
      + (info.paused ? "Future posting paused." : ""));
    setLabel(cadrelUi.pause, info.paused ? "Resume future posting" : "Pause future posting");
  }

  function saveCadrel(event) {
    event.preventDefault();
    let parsed;
    try {
      parsed = JSON.parse(cadrelUi.config.value);
    } catch {
      showError("Use valid configuration JSON.");
      return;
    }
    const value = parsed?.config ? parsed : { config: parsed };
    run(() => bridge.cadrelConfigure(value));
  }

  // ---- Office update editor ----

  const OUTCOMES = new Map([
    ["checking", "Checking for a signed release."],
    ["paused", "Updates were paused at the last check."],
    ["current", "No newer release was available at the last check."],
    ["rollout", "The next release is being introduced gradually. This computer will wait."],
    ["outside_window", "Waiting for the next maintenance window."],
    ["previous_attempt", "A previous update attempt needs review before this release can be tried again."],
    ["busy", "Duvovu was busy. Windows will check again later."],
    ["stopped", "The service was stopped. Updates wait until it is running."],
    ["installing", "Installation started. Its result has not been confirmed."],
    ["installed", "The last update passed installation and startup checks."],
    ["recovered", "Installation recovery ran. The installed version is shown above."],
    ["failed", "The last update did not finish. Review the Office installation before retrying."],
  ]);
  const UNREPORTED_AFTER_MS = 900000;
  const UNCONFIRMED = "The saved result was not confirmed. Reload saved settings before trying again.";

  const twoDigits = (n) => String(n).padStart(2, "0");
  const timeText = (minute) => `${twoDigits(Math.floor(minute / 60))}:${twoDigits(minute % 60)}`;

  function windowText(settings) {
    if (settings.durationMinutes === 1440) {
      return "Any time while idle";
    }
    const end = settings.startMinute + settings.durationMinutes;
    const nextDay = end >= 1440 ? " the next day" : "";
    return `Daily from ${timeText(settings.startMinute)} to ${timeText(end % 1440)}${nextDay}, local time`;
  }

  // The update state as the office panel reads it; null outside office mode.
  function officeView(status) {
    if (status?.mode !== "office") {
      return null;
    }
    const info = status.officeUpdates ?? {};
    const available = info.available === true;
    const configured = available && Boolean(info.configured);
    const settings = info.settings ?? null;
    const editable = configured && !info.recoveryRequired && settings !== null;
    return { info, available, configured, settings, editable };
  }

  function officeFeedback(text) {
    setText(officeUi.feedback, text);
  }

  function renderOffice(status) {
    const office = status.mode === "office";
    setHidden(pilotUi.section, status.mode !== "personal");
    setHidden(officeUi.block, !office);
    setHidden(ui.update, office);
    setHidden(ui.updateMessage, office);
    if (!office) {
      return;
    }
    const { info, available, configured, settings, editable } = officeView(status);
    setHidden(officeUi.editor, !editable);

    let versions = "";
    if (available) {
      versions = `Installed service v${info.installedVersion} · Window v${status.version || BUILD_VERSION}`;
      if (info.channel === "pilot") {
        versions += " · Pilot channel";
      } else if (info.channel) {
        versions += " · Stable channel";
      }
    }
    setText(officeUi.versions, versions);

    setText(officeUi.status, !available
      ? "Update information unavailable. Repair the Office installation before changing its settings."
      : info.recoveryRequired ? "Office installation recovery is required before updates can continue."
        : !configured ? "Automatic updates are not configured for this installation."
          : settings?.paused ? "Automatic updates are paused on this computer."
            : "Automatic updates are enabled.");

    const observation = info.observation;
    let result = "";
    if (observation) {
      result = OUTCOMES.get(observation.outcome) ?? "The last update result is unavailable.";
      const pending = observation.outcome === "checking" || observation.outcome === "installing";
      if (pending && Date.now() - observation.checkedAt > UNREPORTED_AFTER_MS) {
        result = "The last check or installation did not report a result. Review the Office installation.";
      }
    } else if (configured) {
      result = "Windows has not recorded an update check yet.";
    }
    setText(officeUi.result, result);
    setText(officeUi.checked, observation ? `Last update activity: ${when(observation.checkedAt)}` : "");
    setText(officeUi.policy, configured && settings
      ? `Saved maintenance hours: ${windowText(settings)}. Windows checks every 30 minutes.`
      : "");

    if (configured && settings) {
      if (!updateDirty) {
        loadOfficeForm(settings);
      } else if (settings.settingsDigest !== updateBase?.settingsDigest || !same(info.active, updateBase?.active)) {
        officeFeedback("Settings or the installation changed since your review. Reload saved settings before saving.");
      }
    }
  }

  function loadOfficeForm(settings) {
    updateBase = structuredClone(settings);
    updateDirty = false;
    const anyTime = settings.durationMinutes === 1440;
    officeUi.paused.checked = Boolean(settings.paused);
    officeUi.any.checked = anyTime;
    officeUi.window.checked = !anyTime;
    officeUi.start.value = timeText(settings.startMinute);
    officeUi.duration.value = anyTime ? "120" : String(settings.durationMinutes);
    setText(officeUi.preview, "");
  }

  // The settings the form describes, or null when they are not valid.
  function proposal() {
    if (!updateBase) {
      return null;
    }
    let startMinute = 0;
    let durationMinutes = 1440;
    if (!officeUi.any.checked) {
      const time = /^(\d{2}):(\d{2})$/.exec(officeUi.start.value);
      const duration = officeUi.duration.value.trim();
      if (!time || duration === "") {
        return null;
      }
      startMinute = Number(time[1]) * 60 + Number(time[2]);
      durationMinutes = Number(duration);
    }
    const valid = Number.isInteger(startMinute) && startMinute >= 0 && startMinute <= 1439
      && Number.isInteger(durationMinutes) && durationMinutes >= 60 && durationMinutes <= 1440;
    if (!valid) {
      return null;
    }
    return { ...updateBase, paused: officeUi.paused.checked, startMinute, durationMinutes };
  }

  function canSave(view) {
    return !busy && view !== null && view.editable && updateDirty && proposal() !== null
      && updateBase?.settingsDigest === view.settings.settingsDigest
      && same(updateBase?.active, view.info.active);
  }

  function officeEditable() {
    const view = isAvailable(state) ? officeView(state) : null;
    return { view, editable: view?.editable ?? false };
  }

  // The save and reset buttons' rules, applied with every other button's.
  function officeButtonRules() {
    const { view, editable } = officeEditable();
    return [[officeUi.save, !canSave(view)], [officeUi.reset, busy || !editable]];
  }

  function officeControls() {
    const { editable } = officeEditable();
    setDisabled(officeUi.fields, busy || !editable);
    setDisabled(officeUi.start, officeUi.any.checked);
    setDisabled(officeUi.duration, officeUi.any.checked);
  }

  function editOffice() {
    updateDirty = true;
    officeFeedback("");
    const next = proposal();
    officeUi.preview.textContent = next
      ? `Pending: automatic updates ${next.paused ? "paused" : "enabled"}. ${windowText(next)}.`
      : "Enter a start time and a duration from 60 to 1440 minutes.";
    controls();
  }

  function reloadOffice() {
    const settings = state?.officeUpdates?.settings;
    if (settings) {
      loadOfficeForm(settings);
    }
    officeFeedback("Saved settings loaded.");
    controls();
  }

  async function saveOffice(event) {
    event.preventDefault();
    const next = proposal();
    if (busy || next === null || !canSave(isAvailable(state) ? officeView(state) : null)) {
      return;
    }
    const before = focusPoint();
    setBusy(true);
    officeFeedback("Waiting for local confirmation and Windows administrator approval.");
    try {
      const answer = await bridge.officeUpdateSettings(next);
      const saved = answer?.officeUpdates?.settings;
      const confirmed = saved !== undefined && saved !== null
        && ["active", "paused", "startMinute", "durationMinutes"].every((key) => same(saved[key], next[key]));
      if (confirmed) {
        updateDirty = false;
        render(answer);
        officeFeedback("Update settings saved.");
      } else {
        officeFeedback(answer?.error || UNCONFIRMED);
      }
    } catch {
      officeFeedback(UNCONFIRMED);
    } finally {
      setBusy(false);
      // The save button is disabled once saved; the feedback line says how it went.
      refocus(before, officeUi.feedback);
    }
  }

  // ---- Browser pilot panel ----

  // A fictional supplier under a top-level domain that never resolves.
  const FIXTURE_ORIGIN = "https://orders.fernhill-supply.invalid";
  const JOB_LIFETIME_MS = 300000;

  function pilotStatus(text) {
    pilotUi.status.textContent = text;
  }

  // Version 4 UUID from the platform's random source.
  function newJobId() {
    const bytes = crypto.getRandomValues(new Uint8Array(16));
    bytes[6] = (bytes[6] & 0x0f) | 0x40;
    bytes[8] = (bytes[8] & 0x3f) | 0x80;
    const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
    return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
  }

  const listIsForSelectedBrowser = () => profileList !== null && profileBrowser === pilotUi.browser.value;
  const profileChosen = () => pilotUi.profile.selectedIndex >= 0 && pilotUi.profile.value !== "";

  function destinationRule() {
    const mode = pilotUi.mode.value;
    if (mode === "default") {
      const wanted = profileList?.defaultProfile;
      const option = Array.from(pilotUi.profile.options).find((entry) => entry.value === wanted);
      pilotUi.profile.selectedIndex = option ? option.index : -1;
    }
    const empty = !profileList || profileList.profiles.length === 0;
    pilotUi.profile.disabled = empty || mode === "default" || startingProfile;
    pilotUi.rememberLabel.hidden = mode !== "specific";
    pilotUi.privateNote.hidden = mode !== "incognito";

    const ready = profileChosen() && listIsForSelectedBrowser();
    pilotUi.start.disabled = !ready || startingProfile;
    if (!ready) {
      pilotStatus(!profileList ? "Choose Show existing profiles to select a destination."
        : profileList.profiles.length === 0 ? "No existing profiles found. Open this browser once, then refresh the list."
          : "Choose a profile and save it as your default.");
    }
  }

  async function loadProfiles() {
    const browser = pilotUi.browser.value;
    const generation = ++loadGeneration;
    const answer = await bridge.browserProfiles(browser);
    if (generation !== loadGeneration || browser !== pilotUi.browser.value) {
      return;
    }
    pilotUi.profile.replaceChildren();
    profileList = Array.isArray(answer?.profiles) ? answer : null;
    profileBrowser = profileList ? browser : null;
    for (const profile of profileList?.profiles ?? []) {
      const option = line("option", `${profile.label} (${profile.key})`);
      option.value = profile.key;
      pilotUi.profile.append(option);
    }
    destinationRule();
    if (answer?.error) {
      pilotStatus(answer.error);
    } else if (!pilotUi.start.disabled) {
      pilotStatus("Ready to open the selected destination.");
    }
  }

  function changeBrowser() {
    loadGeneration += 1;
    profileList = null;
    profileBrowser = null;
    pilotUi.profile.replaceChildren();
    pilotUi.channel.value = "unpacked";
    pilotUi.channel.querySelector('option[value="store"]').disabled = pilotUi.browser.value === "edge";
    destinationRule();
  }

  function changeMode() {
    if (pilotUi.mode.value !== "default" && pilotUi.profile.selectedIndex < 0 && pilotUi.profile.options.length > 0) {
      pilotUi.profile.selectedIndex = 0;
    }
    destinationRule();
  }

  async function startJob(fixture) {
    if (startingProfile) {
      return;
    }
    const browser = pilotUi.browser.value;
    const mode = pilotUi.mode.value;
    const profile = pilotUi.profile.value;
    const distribution = pilotUi.channel.value;
    const remember = pilotUi.remember.checked;
    const teach = pilotUi.kind.value === "teach";
    const download = pilotUi.download.checked;
    const list = profileList;

    const origin = fixture ? FIXTURE_ORIGIN : list?.origins?.[distribution];
    // A render may have enabled the open button before a destination is
    // ready; then the click only shows what is missing.
    if (!origin || (!fixture && (profileBrowser !== browser || !profileChosen()))) {
      destinationRule();
      return;
    }

    startingProfile = true;
    pilotUi.start.disabled = true;
    try {
      const identity = await bridge.browserDevice();
      if (!identity?.device) {
        pilotStatus(identity?.error ?? "Duvovu could not finish this action.");
        return;
      }
      const job = {
        id: newJobId(),
        device: identity.device,
        workspace: "synthetic-supplier",
        browser,
        origin,
        recipe: teach ? "teach-supplier.v1" : "sample-report.v1",
        expires: Date.now() + JOB_LIFETIME_MS,
        scope: teach ? "teach-draft" : download ? "read-and-download" : "read",
      };
      const answer = fixture
        ? await bridge.browserQueue(job)
        : await bridge.browserProfileStart({ browser, mode, profile, remember, distribution, job });
      if (answer?.error) {
        pilotStatus(answer.error);
        return;
      }
      if (!fixture && mode === "specific" && remember && profileList === list && profileBrowser === browser) {
        list.defaultProfile = profile;
      }
      pilotId = answer.id;
      pilotUi.receipt.hidden = teach;
      pilotStatus(`Select the sample tab with the extension and pair using ${answer.code}`
        + (fixture ? "." : ". If the page is unavailable, install the matching extension in that profile and check its private-window permission."));
    } finally {
      startingProfile = false;
      pilotUi.start.disabled = !(profileList !== null && profileChosen() && listIsForSelectedBrowser());
    }
  }

  async function revokeJob() {
    const answer = await bridge.browserRevoke();
    pilotStatus(answer?.error || "Request revoked. Queue a new request to continue.");
  }

  async function checkReceipt() {
    const answer = await bridge.browserReceipt(pilotId);
    if (answer?.error) {
      pilotStatus(answer.error);
    } else if (answer?.result) {
      const parts = [answer.result.title, answer.result.date, answer.download];
      pilotStatus(parts.filter((part) => part !== undefined && part !== null && part !== "").join(" · "));
    } else {
      pilotStatus("Waiting for a reviewed result.");
    }
  }

  // ---- Polling ----

  // Until the agent has answered the host's first request, a status comes
  // back as this error. The agent is usually ready a moment later, so the
  // page asks again soon instead of showing "starting" until the next tick;
  // one status call at a time while it does.
  const AGENT_STARTING = "Duvovu is starting. If it does not connect, restart the app.";
  const STARTING_RETRY_MS = 500;
  let statusWaiting = 0;
  let agentStarting = false;
  let startingRetry = null;

  const saysStarting = (answer) => !isAvailable(answer) && answer?.error === AGENT_STARTING;

  async function askStatus() {
    statusWaiting += 1;
    const answer = await bridge.status();
    statusWaiting -= 1;
    agentStarting = saysStarting(answer);
    if (!agentStarting) {
      clearTimeout(startingRetry);
      startingRetry = null;
    } else if (statusWaiting === 0 && startingRetry === null) {
      startingRetry = setTimeout(retryStarting, STARTING_RETRY_MS);
    }
    try {
      render(answer);
    } catch {
      showError("Duvovu is starting.");
    }
  }

  function retryStarting() {
    startingRetry = null;
    if (busy) {
      startingRetry = setTimeout(retryStarting, STARTING_RETRY_MS);
    } else if (statusWaiting === 0) {
      askStatus();
    }
  }

  // The regular tick. A retry that is due or under way serves it.
  function refresh() {
    if (busy) {
      return;
    }
    if (startingRetry !== null) {
      clearTimeout(startingRetry);
      startingRetry = null;
    } else if (agentStarting && statusWaiting > 0) {
      return;
    }
    askStatus();
  }

  // ---- Wiring ----

  ui.pairForm.addEventListener("submit", (event) => {
    event.preventDefault();
    run(() => {
      const value = { url: ui.url.value, code: ui.code.value, name: ui.name.value };
      ui.code.value = "";
      return bridge.pair(value);
    });
  });
  ui.addFolder.addEventListener("click", () => run(() => bridge.chooseFolder(), "Waiting for your folder choice…"));
  ui.pause.addEventListener("click", () => run(() => bridge.pause(!state.paused)));
  ui.disconnect.addEventListener("click", () => run(() => bridge.disconnect()));
  ui.refresh.addEventListener("click", () => run(() => bridge.refresh()));
  ui.startup.addEventListener("change", () => run(() => bridge.startup(ui.startup.checked)));
  ui.update.addEventListener("click", () => run(() => bridge.update()));

  cadrelUi.pause.addEventListener("click", () => run(() => bridge.cadrelPause(!state.cadrel?.paused)));
  cadrelUi.form.addEventListener("submit", saveCadrel);

  officeUi.form.addEventListener("input", editOffice);
  officeUi.form.addEventListener("submit", saveOffice);
  officeUi.reset.addEventListener("click", reloadOffice);

  pilotUi.browser.addEventListener("change", changeBrowser);
  pilotUi.mode.addEventListener("change", changeMode);
  pilotUi.profile.addEventListener("change", destinationRule);
  pilotUi.kind.addEventListener("change", () => {
    pilotUi.downloadLabel.hidden = pilotUi.kind.value === "teach";
  });
  pilotUi.load.addEventListener("click", loadProfiles);
  pilotUi.start.addEventListener("click", () => startJob(false));
  pilotUi.queue.addEventListener("click", () => startJob(true));
  pilotUi.revoke.addEventListener("click", revokeJob);
  pilotUi.receipt.addEventListener("click", checkReceipt);

  controls();
  refresh();
  setInterval(refresh, POLL_MS);
})();
