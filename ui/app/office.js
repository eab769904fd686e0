  // office.js: the office updates panel (office mode only): the service's
  // update state, and the editor for its maintenance hours and pause.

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
      if (!page.office.dirty) {
        loadOfficeForm(settings);
      } else if (settings.settingsDigest !== page.office.base?.settingsDigest || !same(info.active, page.office.base?.active)) {
        officeFeedback("Settings or the installation changed since your review. Reload saved settings before saving.");
      }
    }
  }

  function loadOfficeForm(settings) {
    page.office.base = structuredClone(settings);
    page.office.dirty = false;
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
    if (!page.office.base) {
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
    return { ...page.office.base, paused: officeUi.paused.checked, startMinute, durationMinutes };
  }

  function canSave(view) {
    return !page.busy && view !== null && view.editable && page.office.dirty && proposal() !== null
      && page.office.base?.settingsDigest === view.settings.settingsDigest
      && same(page.office.base?.active, view.info.active);
  }

  function officeEditable() {
    const view = isAvailable(page.status) ? officeView(page.status) : null;
    return { view, editable: view?.editable ?? false };
  }

  // The save and reset buttons' rules, applied with every other button's.
  function officeButtonRules() {
    const { view, editable } = officeEditable();
    return [[officeUi.save, !canSave(view)], [officeUi.reset, page.busy || !editable]];
  }

  function officeControls() {
    const { editable } = officeEditable();
    setDisabled(officeUi.fields, page.busy || !editable);
    setDisabled(officeUi.start, officeUi.any.checked);
    setDisabled(officeUi.duration, officeUi.any.checked);
  }

  function editOffice() {
    page.office.dirty = true;
    officeFeedback("");
    const next = proposal();
    officeUi.preview.textContent = next
      ? `Pending: automatic updates ${next.paused ? "paused" : "enabled"}. ${windowText(next)}.`
      : "Enter a start time and a duration from 60 to 1440 minutes.";
    controls();
  }

  function reloadOffice() {
    const settings = page.status?.officeUpdates?.settings;
    if (settings) {
      loadOfficeForm(settings);
    }
    officeFeedback("Saved settings loaded.");
    controls();
  }

  async function saveOffice(event) {
    event.preventDefault();
    const next = proposal();
    if (page.busy || next === null || !canSave(isAvailable(page.status) ? officeView(page.status) : null)) {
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
        page.office.dirty = false;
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

  officeUi.form.addEventListener("input", editOffice);
  officeUi.form.addEventListener("submit", saveOffice);
  officeUi.reset.addEventListener("click", reloadOffice);
