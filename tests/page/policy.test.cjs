"use strict";
// The page under the window's content security policy, its themes and its
// narrow layouts.

const { test } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { pageSuite, poll, texts, statusDoc } = require("./support.cjs");

const suite = pageSuite();

const UI_DIR = path.resolve(__dirname, "../../ui");

// Records policy violations from the first moment of the document.
const recordViolations = () => {
  window.__violations = [];
  document.addEventListener("securitypolicyviolation", (event) => {
    window.__violations.push({ directive: event.effectiveDirective, blocked: event.blockedURI });
  });
};

test("the page has no inline script, style or event handler", () => {
  const html = fs.readFileSync(path.join(UI_DIR, "index.html"), "utf8");
  assert.doesNotMatch(html, /<script(?![^>]*\ssrc=)[^>]*>/i, "inline script element");
  assert.doesNotMatch(html, /<style[\s>]/i, "style element");
  assert.doesNotMatch(html, /\sstyle=/i, "style attribute");
  assert.doesNotMatch(html, /\son[a-z]+=/i, "event handler attribute");
});

test("the page loads its scripts, styles, fonts and mark under the policy", async () => {
  const responses = [];
  const page = await suite.open({
    status: statusDoc(),
    beforeLoad: async (p) => {
      p.on("response", (response) => responses.push(`${new URL(response.url()).pathname} ${response.status()}`));
      await p.addInitScript(recordViolations);
    },
  });
  const loaded = await page.evaluate(async () => {
    await document.fonts.ready;
    const mark = getComputedStyle(document.querySelector(".brand-mark")).maskImage;
    return {
      fonts: Array.from(document.fonts, (face) => `${face.family} ${face.weight} ${face.status}`).sort(),
      theme: document.documentElement.dataset.theme,
      mark,
    };
  });
  assert.deepEqual(loaded.fonts, ["Manrope 600 loaded", "Plex 400 loaded"]);
  assert.equal(loaded.theme, "light");
  assert.match(loaded.mark, /corvanta-mark\.png/);
  assert.deepEqual(responses.filter((r) => r !== "/favicon.ico 404").sort(), [
    "/ 200", "/app.js 200", "/body.woff2 200", "/corvanta-mark.png 200", "/heading.woff2 200",
    "/native.js 200", "/style.css 200", "/theme.css 200",
  ]);
  assert.deepEqual(await page.evaluate(() => window.__violations), []);
  assert.deepEqual(page.problems, []);
  await page.context().close();
});

test("remote images and scripts, and inline script, are blocked", async () => {
  const reachedNetwork = [];
  const failures = [];
  const page = await suite.open({
    status: statusDoc(),
    beforeLoad: async (p) => {
      await p.route(/^https:/, (route) => {
        reachedNetwork.push(route.request().url());
        return route.abort();
      });
      p.on("requestfailed", (request) => failures.push([request.url(), request.failure().errorText]));
    },
  });
  await page.evaluate(recordViolations);
  await page.evaluate(() => {
    const image = document.createElement("img");
    image.src = "https://images.example.com/tracker.png";
    const remote = document.createElement("script");
    remote.src = "https://cdn.example.com/library.js";
    const inline = document.createElement("script");
    inline.textContent = "window.inlineRan = true;";
    document.body.append(image, remote, inline);
  });
  await page.waitForFunction(() => window.__violations.length >= 3, null, { polling: 50, timeout: 5000 });
  const violations = await page.evaluate(() => window.__violations);
  assert.deepEqual(violations.map((v) => [v.directive, v.blocked]).sort(), [
    ["img-src", "https://images.example.com/tracker.png"],
    ["script-src-elem", "https://cdn.example.com/library.js"],
    ["script-src-elem", "inline"],
  ]);
  assert.equal(await page.evaluate(() => window.inlineRan), undefined);
  assert.deepEqual(reachedNetwork, []);
  assert.deepEqual(failures.sort(), [
    ["https://cdn.example.com/library.js", "csp"],
    ["https://images.example.com/tracker.png", "csp"],
  ]);
  await page.context().close();
});

test("host text is shown as text, never as markup", async () => {
  const markup = "<img src=x onerror=\"window.injected=1\"><b>bold</b>";
  const page = await suite.open({
    status: statusDoc({
      sources: [{ id: "s1", name: markup, root: markup, paused: false }],
      runtimeRequests: [{ id: "r1", sourceId: "s1", scope: "file", path: markup, runtimeName: markup, company: markup, maxAgeMs: 1000 }],
      error: markup,
    }),
  });
  assert.deepEqual(await texts(page, "#sources strong"), [markup]);
  assert.deepEqual(await texts(page, "#runtime-list strong"), [markup]);
  assert.deepEqual(await texts(page, "#error"), [markup]);
  const injected = await page.evaluate(() => [document.querySelectorAll("main img, main b:not(#pair-form b)").length, window.injected]);
  assert.deepEqual(injected, [0, undefined]);
  await page.context().close();
});

test("the palette follows the system preference, dark from the first paint", async () => {
  const page = await suite.open({ status: statusDoc(), colorScheme: "dark" });
  const look = () => page.evaluate(() => ({
    theme: document.documentElement.dataset.theme,
    paper: getComputedStyle(document.documentElement).backgroundColor,
    ink: getComputedStyle(document.body).color,
    scheme: getComputedStyle(document.documentElement).colorScheme,
  }));
  assert.deepEqual(await look(), { theme: "dark", paper: "rgb(9, 18, 15)", ink: "rgb(236, 253, 245)", scheme: "dark" });
  await page.emulateMedia({ colorScheme: "light" });
  await page.waitForFunction(() => document.documentElement.dataset.theme === "light", null, { polling: 50, timeout: 5000 });
  assert.deepEqual(await look(), { theme: "light", paper: "rgb(246, 250, 248)", ink: "rgb(13, 38, 30)", scheme: "light" });
  await page.context().close();

  // Before the theme script runs at all.
  const context = await suite.browser.newContext({ colorScheme: "dark" });
  const early = await context.newPage();
  await early.route("**/native.js", (route) => route.abort());
  await early.goto(`${suite.origin}/`);
  const before = await early.evaluate(() => ({
    theme: document.documentElement.dataset.theme ?? null,
    paper: getComputedStyle(document.documentElement).backgroundColor,
    scheme: getComputedStyle(document.documentElement).colorScheme,
  }));
  assert.deepEqual(before, { theme: null, paper: "rgb(9, 18, 15)", scheme: "dark" });
  await context.close();
});

test("layout at full, 760 px and 520 px widths", async () => {
  const measure = (page) => page.evaluate(() => {
    const box = (selector) => document.querySelector(selector).getBoundingClientRect();
    const style = (selector) => getComputedStyle(document.querySelector(selector));
    return {
      rail: Math.round(box("aside").width),
      railPosition: style("aside").position,
      mainBelowRail: box("main").top >= box("aside").bottom,
      eyebrow: style(".eyebrow").display,
      bottom: style(".aside-bottom").display,
      nav: style("nav").flexWrap,
      fieldColumns: style(".fields").gridTemplateColumns.split(" ").length,
      hiddenButton: style("#pilot-receipt").display,
    };
  });
  const cases = [
    [1040, { rail: 216, railPosition: "sticky", mainBelowRail: false, eyebrow: "block", bottom: "block", nav: "nowrap", fieldColumns: 2, hiddenButton: "none" }],
    [700, { rail: 155, railPosition: "sticky", mainBelowRail: false, eyebrow: "block", bottom: "block", nav: "nowrap", fieldColumns: 1, hiddenButton: "none" }],
    [500, { rail: 500, railPosition: "static", mainBelowRail: true, eyebrow: "none", bottom: "none", nav: "wrap", fieldColumns: 1, hiddenButton: "none" }],
  ];
  for (const [width, expected] of cases) {
    const page = await suite.open({ status: statusDoc(), viewport: { width, height: 790 } });
    await poll(page);
    assert.deepEqual(await measure(page), expected, `${width} px`);
    await page.context().close();
  }
});
