  // cadrel.js: the accounting panel: the connector's state, pausing
  // future posting, and its configuration.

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

  cadrelUi.pause.addEventListener("click", () => run(() => bridge.cadrelPause(!page.status.cadrel?.paused)));
  cadrelUi.form.addEventListener("submit", saveCadrel);
