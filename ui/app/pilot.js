  // pilot.js: the browser pilot panel (personal mode only): the destination
  // browser and profile, and the jobs started, queued, revoked and read back.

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

  function renderPilot(status) {
    setHidden(pilotUi.section, status.mode !== "personal");
  }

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

  const listIsForSelectedBrowser = () => page.pilot.profiles !== null && page.pilot.profilesBrowser === pilotUi.browser.value;
  const profileChosen = () => pilotUi.profile.selectedIndex >= 0 && pilotUi.profile.value !== "";

  function destinationRule() {
    const mode = pilotUi.mode.value;
    if (mode === "default") {
      const wanted = page.pilot.profiles?.defaultProfile;
      const option = Array.from(pilotUi.profile.options).find((entry) => entry.value === wanted);
      pilotUi.profile.selectedIndex = option ? option.index : -1;
    }
    const empty = !page.pilot.profiles || page.pilot.profiles.profiles.length === 0;
    pilotUi.profile.disabled = empty || mode === "default" || page.pilot.starting;
    pilotUi.rememberLabel.hidden = mode !== "specific";
    pilotUi.privateNote.hidden = mode !== "incognito";

    const ready = profileChosen() && listIsForSelectedBrowser();
    pilotUi.start.disabled = !ready || page.pilot.starting;
    if (!ready) {
      pilotStatus(!page.pilot.profiles ? "Choose Show existing profiles to select a destination."
        : page.pilot.profiles.profiles.length === 0 ? "No existing profiles found. Open this browser once, then refresh the list."
          : "Choose a profile and save it as your default.");
    }
  }

  async function loadProfiles() {
    const browser = pilotUi.browser.value;
    const generation = ++page.pilot.generation;
    const answer = await bridge.browserProfiles(browser);
    if (generation !== page.pilot.generation || browser !== pilotUi.browser.value) {
      return;
    }
    pilotUi.profile.replaceChildren();
    page.pilot.profiles = Array.isArray(answer?.profiles) ? answer : null;
    page.pilot.profilesBrowser = page.pilot.profiles ? browser : null;
    for (const profile of page.pilot.profiles?.profiles ?? []) {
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
    page.pilot.generation += 1;
    page.pilot.profiles = null;
    page.pilot.profilesBrowser = null;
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
    if (page.pilot.starting) {
      return;
    }
    const browser = pilotUi.browser.value;
    const mode = pilotUi.mode.value;
    const profile = pilotUi.profile.value;
    const distribution = pilotUi.channel.value;
    const remember = pilotUi.remember.checked;
    const teach = pilotUi.kind.value === "teach";
    const download = pilotUi.download.checked;
    const list = page.pilot.profiles;

    const origin = fixture ? FIXTURE_ORIGIN : list?.origins?.[distribution];
    // A render may have enabled the open button before a destination is
    // ready; then the click only shows what is missing.
    if (!origin || (!fixture && (page.pilot.profilesBrowser !== browser || !profileChosen()))) {
      destinationRule();
      return;
    }

    page.pilot.starting = true;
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
      if (!fixture && mode === "specific" && remember && page.pilot.profiles === list && page.pilot.profilesBrowser === browser) {
        list.defaultProfile = profile;
      }
      page.pilot.jobId = answer.id;
      pilotUi.receipt.hidden = teach;
      pilotStatus(`Select the sample tab with the extension and pair using ${answer.code}`
        + (fixture ? "." : ". If the page is unavailable, install the matching extension in that profile and check its private-window permission."));
    } finally {
      page.pilot.starting = false;
      pilotUi.start.disabled = !(page.pilot.profiles !== null && profileChosen() && listIsForSelectedBrowser());
    }
  }

  async function revokeJob() {
    const answer = await bridge.browserRevoke();
    pilotStatus(answer?.error || "Request revoked. Queue a new request to continue.");
  }

  async function checkReceipt() {
    const answer = await bridge.browserReceipt(page.pilot.jobId);
    if (answer?.error) {
      pilotStatus(answer.error);
    } else if (answer?.result) {
      const parts = [answer.result.title, answer.result.date, answer.download];
      pilotStatus(parts.filter((part) => part !== undefined && part !== null && part !== "").join(" · "));
    } else {
      pilotStatus("Waiting for a reviewed result.");
    }
  }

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
