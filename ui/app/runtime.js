  // runtime.js: the runtime-request list: each runtime asking for a file or a
  // whole folder, with its identity and the approve or remove button.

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
