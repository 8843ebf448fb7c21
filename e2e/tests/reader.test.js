"use strict";
// Reading at 1280x800 and at 375x740: choosing sources, searching, opening
// articles, keyboard shortcuts, marks with their rollback, marking a
// selection read. Every test gets its own program over the standard reader.

const { test, describe, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { seededProgram, opmlFor, HOSTILE_TITLE } = require("../lib/seed");
const { Browser, WIDE, NARROW, announcement, checkAccessibility, screenshot, assertNoProblems } = require("../lib/browser");
const h = require("../lib/helpers");

let browser;
before(async () => {
  browser = await Browser.launch();
});
after(async () => {
  if (browser) await browser.close();
});

// Runs `body` with a fresh program and a page at `viewport`.
async function withReader(viewport, body) {
  const program = await seededProgram();
  const page = await browser.open(program.origin, viewport);
  try {
    await body(page, program);
    assertNoProblems(page);
  } finally {
    await page.close();
    await program.stop();
  }
}

for (const [name, viewport] of [["wide", WIDE], ["narrow", NARROW]]) {
  const narrow = viewport === NARROW;

  describe(`${name} ${viewport.width}x${viewport.height}`, () => {
    test("selecting views, folders and feeds", () =>
      withReader(viewport, async (page) => {
        assert.equal(await h.view(page), narrow ? "sources" : "articles");
        assert.deepEqual(await h.visiblePanel(page), narrow ? ["sources-panel"] : ["sources-panel", "articles-panel", "reader-panel"]);
        assert.deepEqual(
          [await h.text(page, "#all-count"), await h.text(page, "#unread-count"), await h.text(page, "#starred-count")],
          ["11", "8", "2"],
        );
        assert.equal(await h.text(page, "#connection-status"), "5 Feeds lokal verbunden");
        assert.deepEqual([await h.text(page, "#folder-count"), await h.text(page, "#feed-count")], ["3", "5"]);
        const badge = await page.$eval('[data-feed="4"] .error-dot', (n) => [n.textContent, n.title, n.getAttribute("aria-label")]);
        assert.deepEqual(badge, ["!", "Der Server antwortete mit dem Status 503.", "Fehler: Der Server antwortete mit dem Status 503."]);
        assert.equal(await page.$('[data-feed="4"] .source-count'), null);

        await page.click('[data-mode="unread"]');
        await h.listSettled(page);
        assert.equal(await h.view(page), "articles");
        if (narrow) {
          assert.deepEqual(await h.visiblePanel(page), ["articles-panel"]);
          await page.waitForFunction(() => document.activeElement.id === "articles-heading");
        }
        assert.deepEqual([await h.text(page, "#articles-heading"), await h.text(page, "#article-summary"), await h.text(page, "#visible-count")], ["Ungelesen", "Ungelesen", "8"]);
        assert.equal(await page.$$eval("#article-list .article-entry", (rows) => rows.every((r) => r.classList.contains("is-unread"))), true);
        assert.equal(await page.getAttribute('[data-mode="unread"]', "aria-current"), "page");
        assert.equal(await page.getAttribute('[data-mode="all"]', "aria-current"), null);

        if (narrow) {
          await page.click("#articles-back");
          assert.deepEqual(await h.visiblePanel(page), ["sources-panel"]);
          await page.waitForFunction(() => document.activeElement.id === "refresh-button");
        }
        await page.click('[data-folder="1"]');
        await h.listSettled(page);
        assert.deepEqual([await h.text(page, "#articles-heading"), await h.text(page, "#article-summary"), await h.text(page, "#visible-count")], ["Technik", "Nach Datum sortiert", "6"]);
        assert.deepEqual(await page.$$eval("#feed-list .source-label", (n) => n.map((x) => x.textContent)), ["Golem", "Heise Online"]);
        assert.equal(await h.text(page, "#feed-count"), "2");
        assert.equal(await page.getAttribute('[data-folder="1"]', "aria-current"), "page");
        assert.equal(await page.$eval('[data-mode="unread"]', (b) => b.classList.contains("is-active")), false);
        if (narrow) await page.click("#articles-back");
        await screenshot(page, `${name}-folder-selected`);

        await page.click('[data-feed="2"]');
        await h.listSettled(page);
        assert.deepEqual([await h.text(page, "#articles-heading"), await h.text(page, "#visible-count")], ["Golem", "3"]);
        assert.deepEqual(await h.rowIds(page), [3, 4, 11]);
        assert.equal(await page.getAttribute('[data-folder="1"]', "aria-current"), "page", "the folder stays selected");
        assert.equal(await page.getAttribute('[data-feed="2"]', "aria-current"), "page");

        if (narrow) await page.click("#articles-back");
        await page.click('[data-mode="starred"]');
        await h.listSettled(page);
        assert.deepEqual([await h.text(page, "#articles-heading"), await h.text(page, "#article-summary"), await h.text(page, "#feed-count")], ["Favoriten", "Favoriten", "5"]);
        assert.deepEqual(await h.rowIds(page), [4, 5]);
        assert.equal(await page.$eval('[data-article-id="4"] .status-star', (n) => n.textContent), "★");
      }));

    test("search waits 160 ms after the last keystroke and stays across selections", () =>
      withReader(viewport, async (page) => {
        await h.showList(page);
        const seen = h.trackRequests(page);
        await page.evaluate(() => {
          window.__lastInput = 0;
          document.getElementById("search-input").addEventListener("input", () => {
            window.__lastInput = performance.now();
          });
          performance.clearResourceTimings();
        });
        await page.click("#search-input");
        await page.keyboard.type("Woche", { delay: 40 });
        await page.waitForFunction(() => document.getElementById("article-summary").textContent === "Treffer für „Woche“");
        await h.listSettled(page);
        const lists = seen.filter((r) => r.path === "/api/articles");
        assert.equal(lists.length, 1, "one list request for the whole word");
        assert.equal(lists[0].search.get("q"), "Woche");
        const delay = await page.evaluate(() => {
          const entry = performance.getEntriesByType("resource").find((e) => e.name.includes("/api/articles?"));
          return entry.startTime - window.__lastInput;
        });
        assert.ok(delay >= 155 && delay < 400, `request ${delay} ms after the last input`);
        assert.deepEqual(await h.rowIds(page), [9, 6]);
        assert.equal(await h.text(page, "#visible-count"), "2");

        if (narrow) await page.click("#articles-back");
        await page.click('[data-folder="2"]');
        await h.listSettled(page);
        const last = seen.filter((r) => r.path === "/api/articles").pop();
        assert.deepEqual([last.search.get("mode"), last.search.get("limit"), last.search.get("folder"), last.search.get("q")], ["all", "250", "2", "Woche"]);
        assert.deepEqual(await h.rowIds(page), [6]);

        await page.fill("#search-input", "  nichts-da  ");
        await page.waitForFunction(() => document.querySelector("#list-empty h2").textContent === "Nichts gefunden");
        assert.equal(await page.isVisible("#list-empty"), true);
        assert.equal(await h.text(page, "#list-empty p"), "Versuche einen anderen Suchbegriff.");
        assert.equal(await page.isVisible("#list-import"), false);
        assert.equal(await h.text(page, "#article-summary"), "Treffer für „nichts-da“");
        assert.equal(await page.isDisabled("#read-all-button"), true);
        await screenshot(page, `${name}-search-empty`);
        await checkAccessibility(page, `${name} empty search`);
      }));

    test("opening an article: preview, then its text, then the read mark and counts", () =>
      withReader(viewport, async (page) => {
        await h.showList(page);
        const seen = h.trackRequests(page);
        const release = await h.holdRequests(page, "**/api/articles/1");
        await page.click('[data-article-id="1"]');
        await page.waitForFunction(() => document.getElementById("reader-title").textContent === "Kernel-Update behebt Lücke");
        const preview = await page.evaluate(() => ({
          content: [...document.querySelectorAll("#reader-content p")].map((p) => [p.className, p.textContent]),
          star: document.getElementById("star-button").disabled,
          read: document.getElementById("read-button").disabled,
          link: document.getElementById("original-link").hidden,
          wrap: document.getElementById("reader-original-wrap").hidden,
          empty: document.getElementById("reader-empty").hidden,
          row: [document.querySelector('[data-article-id="1"]').classList.contains("is-active"), document.querySelector('[data-article-id="1"]').getAttribute("aria-current")],
          title: document.title,
          view: document.getElementById("app").dataset.view,
        }));
        assert.deepEqual(preview, {
          content: [["content-empty", "Artikeltext wird von der Originalseite geladen …"]],
          star: true,
          read: true,
          link: true,
          wrap: true,
          empty: true,
          row: [true, "true"],
          title: "Kernel-Update behebt Lücke | Quarrowind",
          view: "reader",
        });
        if (narrow) assert.deepEqual(await h.visiblePanel(page), ["reader-panel"]);
        await screenshot(page, `${name}-reader-preview`);
        await release();

        await page.waitForFunction(() => document.getElementById("read-button").getAttribute("aria-pressed") === "true");
        await page.waitForFunction(() => document.getElementById("unread-count").textContent === "7");
        const full = await page.evaluate(() => ({
          paragraphs: [...document.querySelectorAll("#reader-content p")].map((p) => p.textContent),
          meta: document.getElementById("reader-meta").textContent,
          source: document.getElementById("reader-source").textContent,
          href: [document.getElementById("original-link").getAttribute("href"), document.getElementById("reader-original-link").getAttribute("href")],
          shown: [document.getElementById("original-link").hidden, document.getElementById("reader-original-wrap").hidden],
          read: document.getElementById("read-button").getAttribute("aria-label"),
          star: [document.getElementById("star-button").getAttribute("aria-pressed"), document.getElementById("star-button").getAttribute("aria-label"), document.getElementById("star-button").disabled],
          unreadRow: document.querySelector('[data-article-id="1"]').classList.contains("is-unread"),
          live: document.getElementById("live-region").textContent,
        }));
        assert.equal(full.paragraphs.length, 3, "the delivery notice is gone");
        assert.match(full.paragraphs[0], /^Der erste Absatz/);
        assert.equal(full.paragraphs[1], "Der zweite Absatz hat eine Zeile\nmit einem einfachen Umbruch, der im Absatz bleibt.");
        assert.match(full.meta, /^Heise Online · \d{1,2}\. \S+ \d{4} um \d{2}:\d{2}$/);
        assert.equal(full.source, "Heise Online");
        assert.deepEqual(full.href, ["https://heise.example.org/kernel", "https://heise.example.org/kernel"]);
        assert.deepEqual(full.shown, [false, false]);
        assert.equal(full.read, "Als ungelesen markieren");
        assert.deepEqual(full.star, ["false", "Artikel favorisieren", false]);
        assert.equal(full.unreadRow, false);
        assert.equal(full.live, "", "the read mark is set without an announcement");

        const patch = seen.find((r) => r.method === "PATCH");
        assert.equal(patch.path, "/api/articles/1");
        assert.deepEqual(JSON.parse(patch.body.toString()), { read: true });
        assert.ok(seen.findIndex((r) => r.path === "/api/bootstrap") > seen.indexOf(patch), "counts reloaded after the mark");
        if (narrow) {
          await page.waitForFunction(() => document.activeElement.id === "reader-title");
          await page.click("#reader-back");
          assert.deepEqual(await h.visiblePanel(page), ["articles-panel"]);
          await page.waitForFunction(() => document.activeElement.id === "articles-heading");
          await page.evaluate(() => document.getElementById("app").setAttribute("data-view", "reader"));
        }
        await screenshot(page, `${name}-reader`);
        await checkAccessibility(page, `${name} reader`);
      }));

    test("texts from feeds are shown literally and run nothing", () =>
      withReader(viewport, async (page) => {
        await h.showList(page);
        assert.equal(await h.text(page, '[data-article-id="3"] .article-title'), HOSTILE_TITLE);
        await page.click('[data-article-id="3"]');
        await page.waitForFunction(() => document.getElementById("star-button").disabled === false);
        const facts = await page.evaluate(() => ({
          title: document.getElementById("reader-title").textContent,
          first: document.querySelector("#reader-content p").textContent,
          markup: document.querySelectorAll("#app img, #app iframe, #reader-content *:not(p), #article-list b").length,
          scripts: document.querySelectorAll("script").length,
          pwned: window.__pwned,
          links: [document.getElementById("original-link").hidden, document.getElementById("reader-original-wrap").hidden],
        }));
        assert.equal(facts.title, HOSTILE_TITLE);
        assert.match(facts.first, /^<script>window.__pwned = 2;<\/script> Dieser Text/);
        assert.deepEqual([facts.markup, facts.scripts, facts.pwned], [0, 1, undefined]);
        assert.deepEqual(facts.links, [true, true], "a javascript: link is never offered");

        if (narrow) await page.click("#reader-back");
        await page.click('[data-article-id="11"]');
        await page.waitForFunction(() => document.getElementById("reader-title").textContent === "Ohne Titel" && !document.getElementById("star-button").disabled);
        assert.equal(
          await h.text(page, "#reader-content"),
          "Dieser Feed liefert nur Überschrift und Link. Den vollständigen Text findest du auf der Originalseite.",
        );
        if (narrow) await page.click("#reader-back");
        assert.equal(await h.text(page, '[data-article-id="8"] .article-time'), "ohne Datum");
        assert.equal(await page.getAttribute('[data-article-id="8"] .article-time', "datetime"), null);
        await page.click('[data-article-id="8"]');
        await page.waitForFunction(() => /Datum unbekannt$/.test(document.getElementById("reader-meta").textContent) && !document.getElementById("star-button").disabled);
        assert.equal(await h.text(page, "#reader-meta"), "Notizen mit einem sehr langen Titel, der nie umbrechen darf · Datum unbekannt");
        assert.deepEqual(await page.evaluate(() => [document.getElementById("original-link").hidden, document.getElementById("reader-original-wrap").hidden]), [true, true], "a relative link is not offered");
        assert.equal(await page.title(), "Notiz ohne Datum | Quarrowind");
      }));

    test("keyboard: J, K, S, M, R, / and Escape; typing in the search field triggers nothing", () =>
      withReader(viewport, async (page) => {
        await h.showList(page);
        const ids = await h.rowIds(page);
        const seen = h.trackRequests(page);
        const opened = async (id) => {
          await page.waitForFunction((want) => {
            const open = document.querySelector("#article-list .is-active");
            return open && open.dataset.articleId === String(want) && !document.getElementById("star-button").disabled;
          }, id);
        };
        await page.keyboard.press("k");
        await opened(ids[0]);
        await page.keyboard.press("j");
        await opened(ids[1]);
        await page.keyboard.press("K");
        await opened(ids[0]);
        const before = seen.filter((r) => r.method === "GET" && r.path === `/api/articles/${ids[0]}`).length;
        await page.keyboard.press("k");
        await page.waitForFunction(() => !document.getElementById("star-button").disabled);
        await page.waitForTimeout(100);
        assert.equal(seen.filter((r) => r.method === "GET" && r.path === `/api/articles/${ids[0]}`).length, before + 1, "K on the first loads it again");
        for (let i = 0; i < ids.length + 1; i += 1) await page.keyboard.press("j");
        await opened(ids[ids.length - 1]);
        assert.equal(await h.view(page), "reader");

        // S and M toggle the marks of the open article.
        const current = ids[ids.length - 1];
        await page.keyboard.press("s");
        await page.waitForFunction(() => document.getElementById("star-button").getAttribute("aria-pressed") === "true");
        await page.keyboard.press("m");
        await page.waitForFunction(() => document.getElementById("read-button").getAttribute("aria-pressed") === "false");
        await page.waitForTimeout(100);
        const patches = seen.filter((r) => r.method === "PATCH" && r.path === `/api/articles/${current}`).map((r) => JSON.parse(r.body.toString()));
        assert.deepEqual(patches.slice(-2), [{ starred: true }, { read: false }]);

        // Modifier keys are left to the browser.
        const count = seen.length;
        await page.keyboard.press("Alt+j");
        await page.keyboard.press("Control+s");
        await page.waitForTimeout(200);
        assert.equal(seen.length, count, "no request for Alt+J or Control+S");

        // Escape walks back: reader, articles, sources, then nothing.
        await page.keyboard.press("Escape");
        assert.equal(await h.view(page), "articles");
        if (narrow) await page.waitForFunction(() => document.activeElement.id === "articles-heading");
        await page.keyboard.press("Escape");
        assert.equal(await h.view(page), "sources");
        if (narrow) await page.waitForFunction(() => document.activeElement.id === "refresh-button");
        await page.keyboard.press("Escape");
        assert.equal(await h.view(page), "sources");

        // "/" jumps to the search field; letters typed there stay letters.
        await page.keyboard.press("/");
        assert.equal(await h.view(page), "articles");
        assert.equal(await h.focusedId(page), "search-input");
        const quiet = seen.length;
        await page.keyboard.type("jkrsm/");
        await page.waitForTimeout(60);
        assert.equal(await page.inputValue("#search-input"), "jkrsm/");
        await page.waitForFunction(() => document.getElementById("article-summary").textContent === "Treffer für „jkrsm/“");
        await h.listSettled(page);
        const typed = seen.slice(quiet).map((r) => `${r.method} ${r.path}`);
        assert.deepEqual(typed, ["GET /api/articles"], "only the search itself");
        assert.equal(await h.view(page), "articles");

        // Escape in the field with text clears the search and leaves the field.
        await page.keyboard.press("Escape");
        await h.listSettled(page);
        assert.equal(await page.inputValue("#search-input"), "");
        assert.notEqual(await h.focusedId(page), "search-input");
        assert.equal(await h.view(page), "articles");
        const last = seen.filter((r) => r.path === "/api/articles").pop();
        assert.equal(last.search.has("q"), false);
        assert.equal(await h.text(page, "#article-summary"), "Nach Datum sortiert");
        await page.keyboard.press("Escape");
        assert.equal(await h.view(page), "sources");

        // R starts a refresh.
        await page.keyboard.press("r");
        await announcement(page, "Aktualisierung gestartet.");
        assert.ok(seen.some((r) => r.method === "POST" && r.path === "/api/refresh" && r.body.toString() === "{}"));
      }));

    test("J and K keep the open row whole in view, scrolling the list no more than needed", () =>
      withReader(viewport, async (page) => {
        await h.showList(page);
        const ids = await h.rowIds(page);
        // On a narrow screen J and K open the article in the reader; the
        // list shows the open row once Escape returns to it.
        const step = async (key, id) => {
          await page.keyboard.press(key);
          await page.waitForFunction((want) => {
            const open = document.querySelector("#article-list .is-active");
            return open && open.dataset.articleId === String(want) && !document.getElementById("star-button").disabled;
          }, id);
          if (narrow) {
            await page.keyboard.press("Escape");
            assert.equal(await h.view(page), "articles");
          }
          return page.evaluate(() => {
            const wrap = document.getElementById("article-list-wrap");
            const area = wrap.getBoundingClientRect();
            const row = document.querySelector("#article-list .is-active").getBoundingClientRect();
            return { whole: row.top >= area.top - 0.5 && row.bottom <= area.bottom + 0.5, scrollTop: wrap.scrollTop };
          });
        };
        const outside = [];
        let last;
        for (const id of ids) {
          last = await step("j", id);
          if (!last.whole) outside.push(`j to ${id}`);
        }
        assert.ok(last.scrollTop > 0, "the list scrolled down to the last row");
        const back = await step("k", ids[ids.length - 2]);
        assert.equal(back.scrollTop, last.scrollTop, "K to a row already in view does not scroll");
        for (const id of ids.slice(0, -2).reverse()) {
          last = await step("k", id);
          if (!last.whole) outside.push(`k to ${id}`);
        }
        assert.deepEqual(outside, []);
        assert.equal(last.scrollTop, 0, "back at the first row, the list is at its top");
      }));

    test("star and read marks are taken back with the server's sentence when it refuses", () =>
      withReader(viewport, async (page, program) => {
        await h.showList(page);
        await page.click('[data-article-id="1"]');
        await page.waitForFunction(() => document.getElementById("read-button").getAttribute("aria-pressed") === "true");
        await page.waitForFunction(() => document.getElementById("unread-count").textContent === "7");

        // The article disappears behind the page: a new subscription set without its feed.
        const others = program.data.feeds.filter((feed) => feed.id !== 1);
        const imported = await program.api("POST", "/api/import", opmlFor(others));
        assert.equal(imported.status, 202);
        const gone = await program.api("GET", "/api/articles/1");
        assert.equal(gone.status, 404);

        const release = await h.holdRequests(page, "**/api/articles/1");
        await page.click("#star-button");
        const optimistic = await page.evaluate(() => [
          document.getElementById("star-button").getAttribute("aria-pressed"),
          document.getElementById("star-button").getAttribute("aria-label"),
          Boolean(document.querySelector('[data-article-id="1"] .status-star')),
        ]);
        assert.deepEqual(optimistic, ["true", "Favorit entfernen", true], "shown before the server answers");
        await release();
        assert.equal(await announcement(page, "Der Artikel wurde nicht gefunden."), "Der Artikel wurde nicht gefunden.");
        const rolledBack = await page.evaluate(() => [
          document.getElementById("star-button").getAttribute("aria-pressed"),
          document.getElementById("star-button").getAttribute("aria-label"),
          Boolean(document.querySelector('[data-article-id="1"] .status-star')),
        ]);
        assert.deepEqual(rolledBack, ["false", "Artikel favorisieren", false]);

        await page.evaluate(() => {
          document.getElementById("live-region").textContent = "";
        });
        await page.keyboard.press("m");
        await announcement(page, "Der Artikel wurde nicht gefunden.");
        assert.equal(await page.getAttribute("#read-button", "aria-pressed"), "true");
        assert.equal(await page.$eval('[data-article-id="1"]', (b) => b.classList.contains("is-unread")), false);
      }));

    test("marking the visible articles read with a search set marks only the matches", () =>
      withReader(viewport, async (page, program) => {
        await h.showList(page);
        const seen = h.trackRequests(page);
        await page.fill("#search-input", "Golem");
        await page.waitForFunction(() => document.getElementById("visible-count").textContent === "3");
        await h.listSettled(page);
        await page.click("#read-all-button");
        await announcement(page, "3 Artikel wurden als gelesen markiert.");
        await page.waitForFunction(() => document.getElementById("unread-count").textContent === "5");
        const post = seen.find((r) => r.path === "/api/read-all");
        assert.deepEqual(JSON.parse(post.body.toString()), { mode: "all", q: "Golem" });
        await page.waitForFunction(() => [...document.querySelectorAll("#article-list .article-entry")].every((row) => !row.classList.contains("is-unread")));
        const unread = await program.api("GET", "/api/articles?mode=unread");
        assert.deepEqual(unread.payload.items.map((a) => a.id).sort((a, b) => a - b), [1, 6, 7, 8, 10]);
      }));
  });
}
