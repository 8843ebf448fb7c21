"use strict";
// Text as a reader on Linux fonts (Debian's DejaVu) sees it: nothing spills
// sideways or is cut at the breakpoints, in the welcome state and with a
// library of long German and English names; whatever an ellipsis cuts carries
// its whole text as tooltip; reading text and list titles hyphenate; read and
// unread titles are drawn in visibly different weights; the screenshot
// script still writes its pictures.

const fs = require("node:fs");
const path = require("node:path");
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { Program, tempDir } = require("../lib/program");
const { seededProgram, libraryData } = require("../lib/seed");
const { Browser, screenshot } = require("../lib/browser");
const { overflowProblems } = require("../lib/overflow");
const { writeScreenshots } = require("../lib/screenshots");
const h = require("../lib/helpers");

const WIDTHS = [1280, 1051, 1050, 760, 759, 375];
const VIEWS = ["sources", "articles", "reader"];

let browser;
let empty;
let library;
before(async () => {
  browser = await Browser.launch();
  empty = Program.create();
  await empty.start();
  library = await seededProgram(libraryData());
});
after(async () => {
  if (browser) await browser.close();
  if (library) await library.stop();
  if (empty) await empty.stop();
});

async function openFirstArticle(page) {
  await page.evaluate(() => document.querySelector("#article-list [data-article-id]").click());
  await page.waitForFunction(() => !document.getElementById("read-button").disabled);
}

// Every panel that the width shows: all three at once on wide screens, one
// after the other on narrow ones.
async function eachVisibleView(page, width, check) {
  if (width > 759) return check("all");
  for (const view of VIEWS) {
    await page.evaluate((v) => document.getElementById("app").setAttribute("data-view", v), view);
    await check(view);
  }
}

test("nothing spills sideways or is cut, and cut texts carry their whole text as title", async () => {
  const failures = [];
  for (const width of WIDTHS) {
    for (const [name, program] of [["welcome", empty], ["library", library]]) {
      const page = await browser.open(program.origin, { width, height: 800 });
      if (name === "library") await openFirstArticle(page);
      await eachVisibleView(page, width, async (view) => {
        for (const problem of await overflowProblems(page)) failures.push(`${width}px ${name} ${view}: ${problem}`);
        if (name !== "library" || view === "articles" || view === "reader") return;
        const lines = await page.$eval("#connection-status", (n) =>
          Math.round(n.getBoundingClientRect().height / parseFloat(getComputedStyle(n.parentElement).lineHeight)),
        );
        if (lines !== 1) failures.push(`${width}px: the footer's feed count takes ${lines} lines`);
      });
      await screenshot(page, `fit-${width}-${name}`);
      await page.close();
    }
  }
  assert.deepEqual(failures, []);
});

test("folder, feed, article and reader source names carry their whole text as title", async () => {
  const page = await browser.open(library.origin, { width: 1050, height: 800 });
  await page.click('[data-folder="1"]');
  await h.listSettled(page);
  await openFirstArticle(page);
  const titled = await page.evaluate(() =>
    ["#folder-list .source-label", "#feed-list .source-label", ".article-title", ".article-feed", "#reader-source", "#articles-heading"].map((selector) => {
      const nodes = [...document.querySelectorAll(selector)];
      return [selector, nodes.length > 0 && nodes.every((n) => n.title === n.textContent)];
    }),
  );
  assert.deepEqual(titled, [
    ["#folder-list .source-label", true],
    ["#feed-list .source-label", true],
    [".article-title", true],
    [".article-feed", true],
    ["#reader-source", true],
    ["#articles-heading", true],
  ]);
  const news = (await page.$$eval("#folder-list .source-label", (n) => n.map((x) => x.title))).filter((t) => t.startsWith("Nachrichten / "));
  assert.equal(new Set(news).size, 3, "the three news folders can be told apart");
  await page.close();
});

test("reading text and list titles hyphenate in German", async () => {
  const page = await browser.open(library.origin, { width: 1280, height: 800 });
  await openFirstArticle(page);
  const hyphens = await page.evaluate(() =>
    ["#article-list .article-title", "#reader-title", "#reader-content p"].map((selector) => {
      const node = document.querySelector(selector);
      return [selector, getComputedStyle(node).hyphens, node.closest("[lang]").lang];
    }),
  );
  assert.deepEqual(hyphens, [
    ["#article-list .article-title", "auto", "de"],
    ["#reader-title", "auto", "de"],
    ["#reader-content p", "auto", "de"],
  ]);
  await page.close();
});

test("read and unread titles are drawn in visibly different weights", async () => {
  const page = await browser.open(library.origin, { width: 1280, height: 800 });
  // The same word in the title style of a read and of an unread row: with
  // both drawn by the Bold face they would be equally wide.
  const widths = await page.evaluate(() => {
    const measure = (row) => {
      const title = row.querySelector(".article-title");
      title.textContent = "Wissenschaftlerinnen";
      const range = document.createRange();
      range.selectNodeContents(title);
      return [getComputedStyle(title).fontWeight, range.getBoundingClientRect().width];
    };
    return {
      read: measure(document.querySelector(".article-entry:not(.is-unread)")),
      unread: measure(document.querySelector(".article-entry.is-unread")),
    };
  });
  assert.deepEqual([widths.read[0], widths.unread[0]], ["560", "720"]);
  assert.ok(widths.unread[1] - widths.read[1] >= 5, `read ${widths.read[1]}px, unread ${widths.unread[1]}px`);
  await page.close();
});

test("e2e/screenshots writes the eight pictures of the client", async () => {
  const folder = tempDir("quarrowind-screenshots-");
  const files = await writeScreenshots(folder);
  const expected = [1280, 375].flatMap((width) => ["welcome", "library", "folder", "article"].map((view) => `${width}-${view}.png`));
  assert.deepEqual(files.map((file) => path.basename(file)), expected);
  for (const file of files) {
    assert.equal(fs.readFileSync(file).subarray(1, 4).toString(), "PNG", `${file} is a PNG`);
  }
});
