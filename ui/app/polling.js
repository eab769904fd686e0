  // polling.js: the status polling, and the page's start. The last module:
  // it closes the closure state.js opens.

  const POLL_MS = 4000;

  // Until the agent has answered the host's first request, a status comes
  // back as this error. The agent is usually ready a moment later, so the
  // page asks again soon instead of showing "starting" until the next tick;
  // one status call at a time while it does.
  const AGENT_STARTING = "Duvovu is starting. If it does not connect, restart the app.";
  const STARTING_RETRY_MS = 500;

  const saysStarting = (answer) => !isAvailable(answer) && answer?.error === AGENT_STARTING;

  async function askStatus() {
    page.polling.waiting += 1;
    const answer = await bridge.status();
    page.polling.waiting -= 1;
    page.polling.agentStarting = saysStarting(answer);
    if (!page.polling.agentStarting) {
      clearTimeout(page.polling.retry);
      page.polling.retry = null;
    } else if (page.polling.waiting === 0 && page.polling.retry === null) {
      page.polling.retry = setTimeout(retryStarting, STARTING_RETRY_MS);
    }
    try {
      render(answer);
    } catch {
      showError("Duvovu is starting.");
    }
  }

  function retryStarting() {
    page.polling.retry = null;
    if (page.busy) {
      page.polling.retry = setTimeout(retryStarting, STARTING_RETRY_MS);
    } else if (page.polling.waiting === 0) {
      askStatus();
    }
  }

  // The regular tick. A retry that is due or under way serves it.
  function refresh() {
    if (page.busy) {
      return;
    }
    if (page.polling.retry !== null) {
      clearTimeout(page.polling.retry);
      page.polling.retry = null;
    } else if (page.polling.agentStarting && page.polling.waiting > 0) {
      return;
    }
    askStatus();
  }

  controls();
  refresh();
  setInterval(refresh, POLL_MS);
})();
