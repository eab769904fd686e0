  // actions.js: what a person's action goes through: the guard against
  // accidental second actions, the enabling rules, the run wrapper, focus
  // after actions, and the connection and folder actions themselves.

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

  function shapeChanged() {
    if (!page.firstRender) {
      page.aim.changedAt = performance.now();
      page.aim.pointerAtChange = page.aim.pointer;
      page.aim.untouched = true;
    }
  }

  function relabelled(button) {
    if (!page.firstRender) {
      button.relabelledAt = performance.now();
      shapeChanged();
    }
  }

  document.addEventListener("pointermove", (event) => {
    page.aim.pointer = { x: event.clientX, y: event.clientY };
    if (page.aim.untouched && (page.aim.pointerAtChange === null
      || Math.hypot(page.aim.pointer.x - page.aim.pointerAtChange.x, page.aim.pointer.y - page.aim.pointerAtChange.y) > POINTER_SLACK_PX)) {
      page.aim.untouched = false;
    }
  }, { capture: true, passive: true });
  for (const type of ["keydown", "input"]) {
    document.addEventListener(type, () => {
      page.aim.untouched = false;
    }, { capture: true, passive: true });
  }

  function mistaken(event, button) {
    const now = performance.now();
    if (now - (button.relabelledAt ?? -Infinity) < SETTLE_MS) {
      return true;
    }
    return event.detail > 0 && page.aim.untouched && now - page.aim.changedAt < SETTLE_MS;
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

  // ---- Enabling rules ----

  function controls() {
    const available = isAvailable(page.status);
    const office = available && page.status.mode === "office";

    const ruled = new Map([
      [cadrelUi.pause, page.busy || !page.status?.cadrel?.configured],
      [cadrelUi.save, page.busy || page.status?.connected !== true],
      [ui.update, page.busy || !available || office],
      ...officeButtonRules(),
    ]);
    for (const node of document.querySelectorAll("button")) {
      setDisabled(node, ruled.get(node) ?? (page.busy || !available));
    }
    setDisabled(ui.startup, page.busy || !available || page.status.packaged !== true || office);
    officeControls();
  }

  // ---- Run wrapper ----

  const ACTION_FAILED = "Duvovu could not finish this action. Try again.";

  const main = document.querySelector("main");

  function setBusy(value) {
    page.busy = value;
    if (value) {
      main.setAttribute("aria-busy", "true");
    } else {
      main.removeAttribute("aria-busy");
    }
    controls();
  }

  async function run(operation, folderProgress) {
    if (page.busy) {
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
      ?? (page.status?.connected === true ? ui.connected : ui.url);
    if (shown(target) && target !== current) {
      target.focus();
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
  ui.pause.addEventListener("click", () => run(() => bridge.pause(!page.status.paused)));
  ui.disconnect.addEventListener("click", () => run(() => bridge.disconnect()));
  ui.refresh.addEventListener("click", () => run(() => bridge.refresh()));
  ui.startup.addEventListener("change", () => run(() => bridge.startup(ui.startup.checked)));
  ui.update.addEventListener("click", () => run(() => bridge.update()));
