  // render.js: the page drawn from a status document (titles, connection,
  // the folder, runtime-request and activity lists), the error banner and the
  // folder feedback line. Each panel draws its own part (render* in its file).

  const MIB = 1048576;

  // Dates are formatted once per distinct value: every poll re-renders up to
  // a thousand activity rows whose times rarely change. Only the values of
  // the last render are kept.
  function when(value) {
    let shown = page.dates.current.get(value) ?? page.dates.previous.get(value);
    if (shown === undefined) {
      shown = new Date(value).toLocaleString();
    }
    page.dates.current.set(value, shown);
    return shown;
  }
  function startDateRound() {
    page.dates.previous = page.dates.current;
    page.dates.current = new Map();
  }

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

  function render(status) {
    if (page.status?.connected === true && status.connected === false) {
      folderFeedback("");
    }
    page.firstRender = page.status === undefined;
    page.status = status;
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
    renderPilot(status);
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
