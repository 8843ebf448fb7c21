"use strict";
// OPML import from the browser: the welcome state of an empty reader, a
// Latin-1 export sent byte for byte, the two refusals in the browser, the
// exact size limit, a refusal by the program, and the same file twice.

const { test, describe, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { Program } = require("../lib/program");
const { opmlFor } = require("../lib/seed");
const { Browser, WIDE, NARROW, announcement, checkAccessibility, screenshot, assertNoProblems } = require("../lib/browser");
const h = require("../lib/helpers");

const MAX_OPML_BYTES = 2097152;
const LATIN1_FEEDS = [
  { url: "http://127.0.0.1:9/aerzte.xml", title: "Nachrichten für Ärzte" },
  { url: "http://127.0.0.1:9/uebersicht.xml", title: "Größere Übersicht" },
];

let browser;
before(async () => {
  browser = await Browser.launch();
});
after(async () => {
  if (browser) await browser.close();
});

async function withEmptyReader(viewport, body) {
  const program = Program.create();
  await program.start();
  const page = await browser.open(program.origin, viewport);
  try {
    await body(page, program);
    assertNoProblems(page);
  } finally {
    await page.close();
    await program.stop();
  }
}

async function choose(page, button, file) {
  const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.click(button)]);
  await chooser.setFiles(file);
}

async function inputReady(page) {
  await page.waitForFunction(() => {
    const input = document.getElementById("opml-input");
    return !input.disabled && input.value === "" && input.files.length === 0;
  });
}

function imports(seen) {
  return seen.filter((r) => r.method === "POST" && r.path === "/api/import");
}

for (const [name, viewport] of [["wide", WIDE], ["narrow", NARROW]]) {
  describe(`${name} ${viewport.width}x${viewport.height}`, () => {
    test("an empty reader welcomes, and a Latin-1 export arrives with its umlauts", () =>
      withEmptyReader(viewport, async (page) => {
        const start = await page.evaluate(() => ({
          welcome: document.getElementById("welcome").hidden,
          navigation: document.getElementById("source-navigation").hidden,
          footer: document.getElementById("source-footer").hidden,
          refresh: document.getElementById("refresh-button").disabled,
          search: document.getElementById("search-input").disabled,
          empty: [document.querySelector("#list-empty h2").textContent, document.querySelector("#list-empty p").textContent, document.getElementById("list-import").hidden],
          view: document.getElementById("app").dataset.view,
        }));
        assert.deepEqual(start, {
          welcome: false,
          navigation: true,
          footer: true,
          refresh: true,
          search: true,
          empty: ["Startverbindung fehlt", "Starte Quarrowind über „Quarrowind starten.command“. Der OPML-Import bleibt als Notfallweg verfügbar.", false],
          view: "sources",
        });
        await screenshot(page, `${name}-welcome`);
        await checkAccessibility(page, `${name} welcome`);

        const seen = h.trackRequests(page);
        const bytes = opmlFor(LATIN1_FEEDS, "latin1");
        assert.ok(bytes.includes(0xc4), "the file holds Latin-1 bytes");
        await choose(page, "#welcome-import", { name: "abos.opml", mimeType: "text/x-opml", buffer: bytes });
        await announcement(page, "2 Feeds wurden übernommen.");
        await inputReady(page);
        const [post] = imports(seen);
        assert.ok(Buffer.compare(post.body, bytes) === 0, "the file's own bytes are posted");
        assert.equal(post.body.length, bytes.length);

        await page.waitForFunction(() => document.getElementById("feed-count").textContent === "2");
        const titles = await page.$$eval("#feed-list .source-label", (n) => n.map((x) => x.textContent));
        assert.deepEqual(titles.sort(), ["Größere Übersicht", "Nachrichten für Ärzte"]);
        assert.equal(await page.isHidden("#welcome"), true);
        assert.equal(await h.text(page, "#connection-status"), "2 Feeds lokal verbunden");
        if (viewport === NARROW) {
          assert.equal(await h.view(page), "articles");
          await page.waitForFunction(() => document.activeElement.id === "articles-heading");
        }
      }));
  });
}

test("the browser refuses a file over 2 MiB and a file without OPML, without a request", () =>
  withEmptyReader(WIDE, async (page) => {
    const seen = h.trackRequests(page);
    const big = Buffer.alloc(MAX_OPML_BYTES + 1, 0x20);
    opmlFor(LATIN1_FEEDS).copy(big);
    await choose(page, "#list-import", { name: "gross.opml", mimeType: "text/xml", buffer: big });
    await announcement(page, "Die OPML-Datei ist größer als 2 MB.");
    await inputReady(page);

    const html = Buffer.from("<!doctype html><html><body>opml? <opmlx></body></html>");
    await choose(page, "#welcome-import", { name: "seite.xml", mimeType: "text/xml", buffer: html });
    await announcement(page, "Die gewählte Datei enthält kein erkennbares OPML.");
    await inputReady(page);
    assert.deepEqual(imports(seen), []);
  }));

test("a file of exactly 2 MiB is sent, and the program's refusal is announced in its words", () =>
  withEmptyReader(WIDE, async (page, program) => {
    const seen = h.trackRequests(page);
    const exact = Buffer.alloc(MAX_OPML_BYTES, 0x20);
    opmlFor(LATIN1_FEEDS.slice(0, 1)).copy(exact);
    await choose(page, "#welcome-import", { name: "genau.opml", mimeType: "text/xml", buffer: exact });
    await announcement(page, "1 Feeds wurden übernommen.", 15000);
    assert.equal(imports(seen)[0].body.length, MAX_OPML_BYTES);
    await inputReady(page);

    const empty = Buffer.from('<?xml version="1.0"?><opml version="1.0"><head/><body><outline text="Leer"/></body></opml>');
    const direct = await program.api("POST", "/api/import", empty);
    assert.equal(direct.status, 400);
    await choose(page, "#footer-import", { name: "leer.opml", mimeType: "text/xml", buffer: empty });
    await announcement(page, direct.payload.error);
    await inputReady(page);
    assert.equal(imports(seen).length, 2);
  }));

test("choosing the same file again right after an import imports it again", () =>
  withEmptyReader(WIDE, async (page) => {
    const seen = h.trackRequests(page);
    const file = { name: "abos.opml", mimeType: "text/xml", buffer: opmlFor(LATIN1_FEEDS) };
    await choose(page, "#welcome-import", file);
    await announcement(page, "2 Feeds wurden übernommen.");
    await inputReady(page);
    await page.evaluate(() => {
      document.getElementById("live-region").textContent = "";
    });
    await choose(page, "#footer-import", file);
    await announcement(page, "2 Feeds wurden übernommen.");
    await inputReady(page);
    assert.equal(imports(seen).length, 2);
  }));
