  // render.js: the page drawn from a status document (titles, connection),
  // the error banner, the folder feedback line and what the lists' rows
  // share. Each list and each panel draws its own part (render* in its file).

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

  // Rows are keyed by identity and carry a signature of everything they show
  // or act on, so only rows whose signature changed are touched.
  const signature = (...parts) => JSON.stringify(parts);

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
