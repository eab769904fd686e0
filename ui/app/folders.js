  // folders.js: the folder list: folders chosen on this computer, then the
  // shared ones with their scan state.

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
