"use strict";

// Theme switch and the page's one way to the host: window.bridge.
(() => {
  const root = document.documentElement;
  const prefersDark = window.matchMedia("(prefers-color-scheme: dark)");
  const applyTheme = () => {
    root.setAttribute("data-theme", prefersDark.matches ? "dark" : "light");
  };
  applyTheme();
  prefersDark.addEventListener("change", applyTheme);

  const NOT_FINISHED = "Duvovu could not finish this action.";

  // Every host command goes through the shell's invoke function as
  // bridge_call { method, value }. A rejection becomes { error } so callers
  // never need their own try/catch; a missing shell counts as a rejection.
  async function call(method, value = null) {
    try {
      return await window.__DUVOVU_IPC__.invoke("bridge_call", { method, value });
    } catch (reason) {
      return { error: typeof reason === "string" ? reason : NOT_FINISHED };
    }
  }

  const send = (method) => (value) => call(method, value);
  const ask = (method) => () => call(method, null);

  const bridge = Object.freeze({
    cadrelConfigure: send("cadrelConfigure"),
    cadrelPause: send("cadrelPause"),
    browserProfiles: send("browserProfiles"),
    browserProfileStart: send("browserProfileStart"),
    browserDevice: ask("browserDevice"),
    browserQueue: send("browserQueue"),
    browserRevoke: ask("browserRevoke"),
    browserReceipt: send("browserReceipt"),
    status: ask("status"),
    pair: send("pair"),
    chooseFolder: ask("chooseFolder"),
    pause: send("pause"),
    source: send("source"),
    disconnect: ask("disconnect"),
    runtimeConsent: send("runtimeConsent"),
    officeUpdateSettings: send("officeUpdateSettings"),
    refresh: ask("refresh"),
    startup: send("startup"),
    update: ask("update"),
  });

  Object.defineProperty(window, "bridge", {
    value: bridge,
    enumerable: true,
    configurable: false,
    writable: false,
  });
})();
