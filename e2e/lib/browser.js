"use strict";
// Debian's Chromium driven through playwright-core: a fresh profile per
// launch, helpers for announcements, accessibility checks and screenshots.

const fs = require("node:fs");
const path = require("node:path");
const assert = require("node:assert/strict");
const { chromium } = require("playwright-core");
const { tempDir } = require("./program");

const CHROMIUM_ARGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

const WIDE = { width: 1280, height: 800 };
const NARROW = { width: 375, height: 740 };
const ARTIFACTS = path.resolve(__dirname, "..", "artifacts");
const AXE_SOURCE = fs.readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");

class Browser {
  constructor(context, profile) {
    this.context = context;
    this.profile = profile;
  }

  static async launch() {
    const profile = tempDir("quarrowind-chromium-");
    const context = await chromium.launchPersistentContext(profile, {
      executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
      headless: true,
      args: CHROMIUM_ARGS,
      viewport: WIDE,
      locale: "de-DE",
      timezoneId: "Europe/Berlin",
    });
    return new Browser(context, profile);
  }

  // A new tab on the program's page, with its problems collected: script
  // errors, content-security refusals and requests to other origins.
  async open(origin, viewport = WIDE, { reducedMotion = "no-preference", waitForStart = true } = {}) {
    const page = await this.context.newPage();
    await page.setViewportSize(viewport);
    await page.emulateMedia({ reducedMotion });
    const problems = [];
    page.on("pageerror", (error) => problems.push(`script error: ${error.message}`));
    page.on("console", (message) => {
      if (/Content Security Policy|Refused to/i.test(message.text())) problems.push(`console: ${message.text()}`);
    });
    page.on("request", (request) => {
      const url = request.url();
      if (!url.startsWith(origin) && !url.startsWith("data:")) problems.push(`foreign request: ${url}`);
    });
    page.problems = problems;
    await page.goto(origin + "/");
    if (waitForStart) await waitForStart_(page);
    return page;
  }

  async close() {
    await this.context.close();
    fs.rmSync(this.profile, { recursive: true, force: true });
  }
}

// The start sequence ends with the list loaded (or refused) and aria-busy gone.
async function waitForStart_(page) {
  await page.waitForFunction(() => {
    const list = document.getElementById("article-list");
    const summary = document.getElementById("article-summary").textContent;
    return summary !== "Start wird verbunden" && !list.hasAttribute("aria-busy");
  });
  await page.waitForTimeout(50);
}

async function announcement(page, expected, timeout = 5000) {
  const handle = await page.waitForFunction(
    (wanted) => {
      const text = document.getElementById("live-region").textContent;
      if (wanted instanceof Object && wanted.source) return new RegExp(wanted.source).test(text) ? text : false;
      return text === wanted ? text : false;
    },
    expected instanceof RegExp ? { source: expected.source } : expected,
    { timeout },
  );
  return handle.jsonValue();
}

// axe-core in the page (run through the debugging protocol, so the page's own
// content security policy stays as strict as it is); serious and critical
// findings fail.
async function checkAccessibility(page, label) {
  const loaded = await page.evaluate(() => typeof window.axe === "object");
  if (!loaded) await page.evaluate(AXE_SOURCE);
  const result = await page.evaluate(async () => {
    const outcome = await window.axe.run(document, { resultTypes: ["violations"] });
    return outcome.violations.map((v) => ({
      id: v.id,
      impact: v.impact,
      help: v.help,
      nodes: v.nodes.map((n) => n.target.join(" ")).slice(0, 5),
    }));
  });
  const blocking = result.filter((v) => v.impact === "serious" || v.impact === "critical");
  assert.deepEqual(blocking, [], `accessibility findings in ${label}:\n${JSON.stringify(blocking, null, 2)}`);
  return result;
}

async function screenshot(page, name) {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  await page.screenshot({ path: path.join(ARTIFACTS, `${name}.png`) });
}

function assertNoProblems(page) {
  assert.deepEqual(page.problems, [], "the page reported problems");
}

// Boxes of elements by selector, for layout checks.
async function boxes(page, selectors) {
  return page.evaluate((list) => {
    const out = {};
    for (const selector of list) {
      const element = document.querySelector(selector);
      if (!element) {
        out[selector] = null;
        continue;
      }
      const rect = element.getBoundingClientRect();
      const style = getComputedStyle(element);
      out[selector] = {
        x: Math.round(rect.x),
        width: Math.round(rect.width),
        height: Math.round(rect.height),
        visible: style.display !== "none" && rect.width > 0 && rect.height > 0,
      };
    }
    return out;
  }, selectors);
}

module.exports = {
  Browser,
  WIDE,
  NARROW,
  announcement,
  checkAccessibility,
  screenshot,
  assertNoProblems,
  boxes,
  waitForStart: waitForStart_,
};
