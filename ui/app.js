"use strict";

// Page state, rendering, user actions and polling. The page is a function of
// the last status document the host sent, plus two transient lines written
// only by actions: the folder feedback line and the error banner.
(() => {
  const bridge = window.bridge;
  const byId = (id) => document.getElementById(id);

  const POLL_MS = 4000;
  const BUILD_VERSION = "0.2.0";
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
    ui.error.textContent = text || "";
    ui.error.hidden = !text;
  }

  function folderFeedback(text, isError = false) {
    ui.folderFeedback.className = isError ? "error" : "hint";
    ui.folderFeedback.textContent = text;
  }

  function button(text, className, onClick) {
    const node = line("button", text);
    node.type = "button";
    node.className = className;
    node.addEventListener("click", onClick);
    return node;
  }

  // ---- Enabling rules ----

  function controls() {
    const available = isAvailable(state);
    const office = available && state.mode === "office";

    for (const node of document.querySelectorAll("button")) {
      node.disabled = busy || !available;
    }
    cadrelUi.pause.disabled = busy || !state?.cadrel?.configured;
    cadrelUi.save.disabled = busy || state?.connected !== true;
    ui.startup.disabled = busy || !available || state.packaged !== true || office;
    ui.update.disabled = busy || !available || office;
    officeControls();
  }

  // ---- Run wrapper ----

  async function run(operation, folderProgress) {
    if (busy) {
      return;
    }
    busy = true;
    controls();
    const report = (text) => (folderProgress ? folderFeedback(text, true) : showError(text));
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
      busy = false;
      controls();
    }
  }

  // ---- Rendering ----

  function render(status) {
    if (state?.connected === true && status.connected === false) {
      folderFeedback("");
    }
    state = status;
    startDateRound();
    const office = status.mode === "office";
    const version = status.version || BUILD_VERSION;

    ui.sizeLimit.textContent = status.connected && status.maxFileBytes
      ? `Up to ${status.maxFileBytes / MIB} MiB per file on this connection.`
      : "The connected Corvanta sets the file size limit.";
    renderCadrel(status.cadrel);
    ui.title.textContent = office ? "Corvanta Duvovu Office" : "Corvanta Duvovu";
    ui.buildLabel.textContent = `${office ? "Office" : "Personal"} · v${version}`;
    ui.startupOption.hidden = office;
    ui.modeHelp.textContent = office
      ? "Windows Services manages startup. Sharing can continue after you sign out, while this computer is awake."
      : "Personal Duvovu runs while you are signed in.";
    ui.closeHelp.textContent = office
      ? "Closing or quitting this window leaves Office sharing running. Use Pause sharing to stop new reads."
      : "Closing this window keeps Duvovu in your tray. Use Quit to stop it.";
    ui.updateMessage.textContent = status.updates ?? "";
    renderOffice(status);
    controls();

    if (!("connected" in status)) {
      ui.status.textContent = office ? "Service unavailable" : "Needs attention";
      ui.shareHint.textContent = office
        ? "Duvovu cannot open the folder picker. Check that the Office service is running and open Duvovu as the Windows user chosen during setup."
        : "Restart Duvovu to open the folder picker.";
      ui.sources.replaceChildren();
      showError(status.error);
      return;
    }

    const connected = Boolean(status.connected);
    const connection = status.connection ?? {};
    showError(status.error);
    ui.status.textContent = !connected ? "Not connected"
      : status.paused ? "Sharing paused"
        : status.error ? "Needs attention"
          : "Connected";

    ui.pairForm.hidden = connected;
    ui.connected.hidden = !connected;
    ui.refresh.hidden = !connected;
    ui.computer.textContent = connection.name ?? "";

    const business = connection.scope === "business";
    const who = business ? connection.serverName || "this business" : "";
    ui.diagnosticsNote.hidden = !business;
    ui.server.textContent = business ? `${who} · ${connection.url}` : connection.url ?? "";
    ui.shareHint.textContent = !connected
      ? "Choose a folder now. After you connect, you decide which folders to share."
      : business
        ? `Sharing lets ${who} see file names and details. To read the files, its Owner or admin must connect the folder and you must approve access here.`
        : `Sharing lets your Corvanta administrator at ${connection.url} list and read files in the folder. Runtime access needs separate approval.`;
    ui.lastSync.textContent = status.lastSync ? `Last checked ${when(status.lastSync)}` : "Waiting for the first check";
    ui.pause.textContent = status.paused ? "Resume sharing" : "Pause sharing";
    ui.startup.checked = Boolean(status.startup);
    ui.updateMessage.textContent = status.updates ?? "";

    renderFolders(status, connected, connection, business ? `Share with ${who}` : "Share with your administrator");
    renderRuntime(status);
    renderActivity(status);
    controls();
  }

  function renderFolders(status, connected, connection, shareLabel) {
    const selected = status.selectedFolders ?? [];
    const rows = [];

    for (const folder of selected) {
      const row = line("div", "");
      row.className = "source";
      const actions = line("div", "");
      actions.className = "actions";
      if (connected) {
        const share = button(shareLabel, "secondary", () => run(
          () => bridge.source({ id: folder.id, action: "share", deviceId: connection.deviceId }),
          "Sharing the folder…"));
        share.setAttribute("aria-describedby", "share-hint");
        actions.append(share);
      }
      actions.append(button("Remove folder", "secondary", () => run(
        () => bridge.source({ id: folder.id, action: "remove" }), "Removing the folder…")));
      row.append(line("strong", folder.name), line("small", folder.root), line("small", "Only on this computer"), actions);
      rows.push(row);
    }

    if (selected.length > 0 && !connected) {
      const link = line("a", "Connect this computer to share a folder");
      link.href = "#connection";
      rows.push(link);
    }

    for (const source of status.sources) {
      const row = line("div", "");
      row.className = "source";
      row.append(line("strong", source.name), line("small", source.root), line("small", sourceState(source)));
      if (source.observed?.limited) {
        row.append(line("small", "Scan limit reached. Choose a smaller folder to include every file."));
      }
      const actions = line("div", "");
      actions.className = "actions";
      actions.append(
        button(source.paused ? "Resume folder" : "Pause folder", "secondary", () => run(
          () => bridge.source({ id: source.id, action: "pause", paused: !source.paused }),
          "Updating the folder…")),
        button("Remove folder", "secondary", () => run(
          () => bridge.source({ id: source.id, action: "remove" }), "Updating the folder…")));
      row.append(actions);
      rows.push(row);
    }

    if (selected.length === 0 && status.sources.length === 0) {
      const empty = line("p", "No folders shared yet.");
      empty.className = "empty";
      rows.push(empty);
    }
    ui.sources.replaceChildren(...rows);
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
      const folder = request.scope === "folder";
      const row = line("div", "");
      row.className = "source";
      row.append(
        line("strong", request.runtimeName),
        line("small", `Organization: ${request.company}`),
        line("small", folder ? `Whole folder: ${sourceName}` : `${sourceName} / ${request.path}`));
      if (folder) {
        const note = line("p", "This Corvanta will be able to list and read every shared file in this folder, now and as files are added or changed. Access is read-only: Duvovu never changes, moves or deletes your files.");
        note.className = "hint";
        row.append(note);
      }
      row.append(
        line("small", `Maximum source age: ${request.maxAgeMs / 1000} seconds`),
        line("small", request.approved ? "Runtime access allowed" : "Awaiting your consent"));

      const identity = line("details", "");
      identity.append(
        line("summary", "Runtime identity"),
        line("small", `Target: ${request.runtimeId}`),
        line("small", `Key fingerprint: ${request.publicKeyHash}`),
        line("small", `Binding revision: ${request.revision}`));
      row.append(identity);

      const label = request.approved ? "Remove runtime access" : folder ? "Approve this folder" : "Approve this file";
      const actions = line("div", "");
      actions.className = "actions";
      actions.append(button(label, request.approved ? "secondary" : "primary", () => run(
        () => bridge.runtimeConsent({ id: request.id, digest: request.digest, approved: !request.approved }))));
      row.append(actions);
      return row;
    });
    if (rows.length === 0) {
      rows.push(line("p", "No runtime file or folder requests. Prepare a computer source in Deploy to request access."));
    }
    ui.runtimeList.replaceChildren(...rows);
  }

  function renderActivity(status) {
    const rows = [...status.activity].reverse().map((entry) => {
      const row = line("p", `${entry.ok ? "File read" : "File unavailable"} · ${when(entry.at)}`);
      row.className = "activity-row";
      return row;
    });
    if (rows.length === 0) {
      rows.push(line("p", "No file requests yet."));
    }
    ui.activityList.replaceChildren(...rows);
  }

  // ---- Accounting panel ----

  function renderCadrel(cadrel) {
    const info = cadrel ?? {};
    cadrelUi.writes.textContent = !info.writesEnabled ? "Writes disabled"
      : info.mode === "simulator" ? "Simulator writes enabled"
        : "Approved posting enabled";
    cadrelUi.status.textContent = !info.configured ? "No accounting connector configured."
      : info.companyVerified ? "Accounting company verified."
        : info.code === "live_disabled" ? "Live Tally access disabled."
          : "Tally is not ready. Check the intended company and connection.";
    cadrelUi.company.textContent = info.company
      ? `Intended company: ${info.company.name} · ${info.company.guid} · Tenant: ${info.tenantId}`
      : "";
    cadrelUi.sync.textContent = `Last successful accounting sync: ${info.lastSync ? when(info.lastSync) : "Never"}. `
      + (info.paused ? "Future posting paused." : "");
    cadrelUi.pause.textContent = info.paused ? "Resume future posting" : "Pause future posting";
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
    officeUi.feedback.textContent = text;
  }

  function renderOffice(status) {
    const office = status.mode === "office";
    pilotUi.section.hidden = status.mode !== "personal";
    officeUi.block.hidden = !office;
    ui.update.hidden = office;
    ui.updateMessage.hidden = office;
    if (!office) {
      return;
    }
    const { info, available, configured, settings, editable } = officeView(status);
    officeUi.editor.hidden = !editable;

    let versions = "";
    if (available) {
      versions = `Installed service v${info.installedVersion} · Window v${status.version || BUILD_VERSION}`;
      if (info.channel === "pilot") {
        versions += " · Pilot channel";
      } else if (info.channel) {
        versions += " · Stable channel";
      }
    }
    officeUi.versions.textContent = versions;

    officeUi.status.textContent = !available
      ? "Update information unavailable. Repair the Office installation before changing its settings."
      : info.recoveryRequired ? "Office installation recovery is required before updates can continue."
        : !configured ? "Automatic updates are not configured for this installation."
          : settings?.paused ? "Automatic updates are paused on this computer."
            : "Automatic updates are enabled.";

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
    officeUi.result.textContent = result;
    officeUi.checked.textContent = observation ? `Last update activity: ${when(observation.checkedAt)}` : "";
    officeUi.policy.textContent = configured && settings
      ? `Saved maintenance hours: ${windowText(settings)}. Windows checks every 30 minutes.`
      : "";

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
    officeUi.preview.textContent = "";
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

  function officeControls() {
    const view = isAvailable(state) ? officeView(state) : null;
    const editable = view?.editable ?? false;
    officeUi.fields.disabled = busy || !editable;
    officeUi.save.disabled = !canSave(view);
    officeUi.reset.disabled = busy || !editable;
    officeUi.start.disabled = officeUi.any.checked;
    officeUi.duration.disabled = officeUi.any.checked;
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
    busy = true;
    controls();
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
      busy = false;
      controls();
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

  async function refresh() {
    if (busy) {
      return;
    }
    const answer = await bridge.status();
    try {
      render(answer);
    } catch {
      showError("Duvovu is starting.");
    }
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
