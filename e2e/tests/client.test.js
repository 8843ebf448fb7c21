"use strict";
// The script's own rules seen from the page: German counts and dates, the
// progress percentage, the version display, failures with and without JSON,
// a failed opening, a failed refresh request, and list answers that arrive
// out of order.

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { seededProgram } = require("../lib/seed");
const { Browser, WIDE, announcement, assertNoProblems } = require("../lib/browser");
const h = require("../lib/helpers");

let program;
let browser;
before(async () => {
  program = await seededProgram();
  browser = await Browser.launch();
});
after(async () => {
  if (browser) await browser.close();
  if (program) await program.stop();
});

async function openPage() {
  return browser.open(program.origin, WIDE);
}

test("counts and dates in German", async () => {
  const page = await openPage();
  const out = await page.evaluate(() => {
    const ago = (seconds) => new Date(Date.now() - seconds * 1000).toISOString();
    const day = 86400;
    const thisYear = new Date();
    thisYear.setMonth(0, 2);
    const lastYear = new Date(thisYear.getFullYear() - 1, 5, 3, 12, 0);
    const oldThisYear = Date.now() - thisYear.getTime() >= 30 * day * 1000 ? thisYear : null;
    return {
      counts: [formatCount(0), formatCount(999), formatCount(1000), formatCount(undefined), formatCount("12"), formatCount("zwölf")],
      times: [
        relativeTime(ago(59)),
        relativeTime(ago(60)),
        relativeTime(ago(3599)),
        relativeTime(ago(3 * 3600)),
        relativeTime(ago(29.9 * day)),
        relativeTime(ago(-2 * 3600)),
        relativeTime(""),
        relativeTime("kein Datum"),
      ],
      thirtyDays: [relativeTime(ago(30 * day)), new Intl.DateTimeFormat("de-DE", { day: "2-digit", month: "short", year: new Date(Date.now() - 30 * day * 1000).getFullYear() === new Date().getFullYear() ? undefined : "numeric" }).format(new Date(Date.now() - 30 * day * 1000))],
      lastYear: relativeTime(lastYear.toISOString()),
      thisYear: oldThisYear ? relativeTime(oldThisYear.toISOString()) : null,
      full: [fullDate(""), fullDate("2024-05-01T09:30:00Z")],
      clean: cleanArticleContent("Erster\n  delivered by PolitePaul service!  \nZweiter\n\n\n\nDelivered  by  PolitePol  service"),
    };
  });
  assert.deepEqual(out.counts, ["0", "999", "999+", "0", "12", "0"]);
  assert.deepEqual(out.times, [
    "vor 59 Sekunden",
    "vor 1 Minute",
    "vor 60 Minuten",
    "vor 3 Stunden",
    "vor 4 Wochen",
    "in 2 Stunden",
    "ohne Datum",
    "ohne Datum",
  ]);
  assert.equal(out.thirtyDays[0], out.thirtyDays[1]);
  assert.match(out.lastYear, /^03\. Juni \d{4}$/);
  if (out.thisYear) assert.equal(out.thisYear, "02. Jan.");
  assert.deepEqual(out.full, ["Datum unbekannt", "1. Mai 2024 um 11:30"]);
  assert.equal(out.clean, "Erster\nZweiter");
  await page.close();
});

test("the progress bar: 3 of 7 is 43%, nothing to do is 0%", async () => {
  const page = await openPage();
  const widths = await page.evaluate(() => {
    const results = [];
    for (const [done, total, failed] of [[3, 7, 0], [0, 0, 0], [9, 7, 2]]) {
      state.bootstrap = Object.assign({}, state.bootstrap, { refresh: { running: true, total, done, failed } });
      renderRefresh();
      const track = document.getElementById("progress-fill").parentElement;
      results.push([
        document.getElementById("progress-fill").style.width,
        track.getAttribute("aria-valuenow"),
        track.getAttribute("aria-valuetext"),
        document.getElementById("refresh-label").textContent,
      ]);
    }
    stopRefreshPoll();
    return results;
  });
  assert.deepEqual(widths, [
    ["43%", "43", "3 von 7 Feeds geladen", "Feeds werden geladen"],
    ["0%", "0", "0 von 0 Feeds geladen", "Feeds werden geladen"],
    ["100%", "100", "9 von 7 Feeds geladen", "Feeds werden geladen, 2 Fehler"],
  ]);
  await page.close();
});

test("the version comes from the running program", async () => {
  const page = await browser.open(program.origin, WIDE, { waitForStart: false });
  await page.route("**/api/instance", (route) =>
    route.fulfill({ status: 200, contentType: "application/json; charset=utf-8", body: '{"token":"x","version":"9.1","pid":1}' }),
  );
  await page.reload();
  await page.waitForFunction(() => document.querySelector('[data-version="plain"]').textContent === "9.1");
  const versions = await page.$$eval("[data-version]", (nodes) => nodes.map((n) => [n.textContent, n.getAttribute("aria-label")]));
  assert.deepEqual(versions, [["9.1", "Version 9.1"], ["Persönliches Startpaket · 9.1", null]]);
  await page.close();
});

test("a failure without JSON reads 'Anfrage fehlgeschlagen (502)'", async () => {
  const page = await openPage();
  await page.route("**/api/articles?*", (route) => route.fulfill({ status: 502, contentType: "text/html", body: "<h1>Bad Gateway</h1>" }));
  await page.click('[data-mode="unread"]');
  await announcement(page, "Anfrage fehlgeschlagen (502)");
  const state = await page.evaluate(() => [
    document.querySelector("#list-empty h2").textContent,
    document.querySelector("#list-empty p").textContent,
    document.getElementById("list-import").hidden,
    document.getElementById("list-empty").hidden,
    document.querySelectorAll("#article-list li").length,
  ]);
  assert.deepEqual(state, ["Artikel nicht verfügbar", "Anfrage fehlgeschlagen (502)", true, false, 0]);
  await page.close();
});

test("a failed opening returns to the article that was open, with the server's sentence", async () => {
  const page = await openPage();
  await page.click('[data-article-id="5"]');
  await page.waitForFunction(() => document.getElementById("reader-title").textContent === "Interview mit einer Forscherin" && !document.getElementById("star-button").disabled);
  await page.route("**/api/articles/9", (route) =>
    route.fulfill({ status: 500, contentType: "application/json; charset=utf-8", body: '{"error":"Die lokale Datenbank konnte nicht gelesen werden."}' }),
  );
  await page.click('[data-article-id="9"]');
  await announcement(page, "Die lokale Datenbank konnte nicht gelesen werden.");
  const after = await page.evaluate(() => [
    document.getElementById("reader-title").textContent,
    document.querySelector("#article-list .is-active").dataset.articleId,
    document.getElementById("star-button").disabled,
  ]);
  assert.deepEqual(after, ["Interview mit einer Forscherin", "5", false]);
  await page.close();
});

test("a failed refresh request gives the button back", async () => {
  const page = await openPage();
  await page.route("**/api/refresh", (route) => route.fulfill({ status: 503, contentType: "text/plain", body: "busy" }));
  await page.click("#refresh-button");
  await announcement(page, "Anfrage fehlgeschlagen (503)");
  assert.equal(await page.isDisabled("#refresh-button"), false);
  await page.close();
});

test("an older list answer that arrives last is dropped", async () => {
  const page = await openPage();
  const release = await h.holdRequests(page, "**/api/articles?mode=unread*");
  await page.click('[data-mode="unread"]');
  await page.click('[data-mode="starred"]');
  await page.waitForFunction(() => document.getElementById("visible-count").textContent === "2");
  assert.equal(await page.getAttribute("#article-list", "aria-busy"), null, "the latest request has ended");
  await release();
  await page.waitForTimeout(300);
  assert.deepEqual(await h.rowIds(page), [4, 5]);
  assert.equal(await h.text(page, "#articles-heading"), "Favoriten");
  assertNoProblems(page);
  await page.close();
});
