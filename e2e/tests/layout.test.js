"use strict";
// The page itself: markup and headers as served, the design tokens, the three
// layouts and their breakpoints, states, focus and reduced motion.

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { seededProgram } = require("../lib/seed");
const { Browser, WIDE, NARROW, boxes, screenshot, checkAccessibility, assertNoProblems } = require("../lib/browser");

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

const ELEMENT_IDS = [
  "app", "live-region", "welcome", "source-navigation", "source-footer", "refresh-button",
  "all-count", "unread-count", "starred-count", "folder-count", "folder-list", "feed-count",
  "feed-list", "opml-input", "welcome-import", "footer-import", "list-import",
  "connection-status", "articles-back", "search-input", "read-all-button", "articles-heading",
  "article-summary", "visible-count", "refresh-status", "refresh-label", "refresh-numbers",
  "progress-fill", "article-list-wrap", "list-empty", "article-list", "reader-back",
  "reader-source", "star-button", "read-button", "original-link", "reader-scroll",
  "reader-article", "reader-meta", "reader-title", "reader-content", "reader-original-wrap",
  "reader-original-link", "reader-empty",
];

test("the served page is self-contained and stays inside the content policy", async () => {
  const response = await fetch(program.origin + "/");
  const html = await response.text();
  assert.match(response.headers.get("content-security-policy"), /script-src 'self'/);
  assert.doesNotMatch(html, /<style/i, "no style element");
  assert.doesNotMatch(html, /\sstyle=/i, "no style attribute");
  assert.doesNotMatch(html, /\son[a-z]+=/i, "no inline handlers");
  assert.doesNotMatch(html, /<img|<link[^>]+https?:|src="https?:/i, "nothing from other origins");
  const scripts = html.match(/<script[^>]*>/g);
  assert.deepEqual(scripts, ['<script src="/app.js" defer>']);
  assert.match(html, /<link rel="stylesheet" href="\/app.css">/);
  assert.match(html, /<html lang="de">/);

  let total = 0;
  for (const asset of ["/index.html", "/app.css", "/app.js"]) {
    total += (await (await fetch(program.origin + asset)).arrayBuffer()).byteLength;
  }
  assert.ok(total < 524288, `assets hold ${total} bytes`);
  const script = await (await fetch(program.origin + "/app.js")).text();
  assert.match(script, /^"use strict";/);
  assert.doesNotMatch(script, /innerHTML|outerHTML|insertAdjacentHTML|document\.write|\beval\(|new Function/);
});

test("initial markup: every element, label and starting state", async () => {
  const page = await browser.open(program.origin, WIDE, { waitForStart: false });
  // Read the document before the script changes it: stop scripts from running.
  await page.route("**/app.js", (route) => route.fulfill({ status: 200, contentType: "text/javascript", body: "" }));
  await page.reload();
  const facts = await page.evaluate((ids) => {
    const missing = ids.filter((id) => !document.getElementById(id));
    const $ = (id) => document.getElementById(id);
    const attr = (id, name) => $(id).getAttribute(name);
    const track = $("progress-fill").parentElement;
    const modes = [...document.querySelectorAll("[data-mode]")].map((b) => [b.dataset.mode, b.textContent.replace(/\s+/g, " ").trim()]);
    return {
      missing,
      head: {
        viewport: document.querySelector('meta[name="viewport"]').content,
        scheme: document.querySelector('meta[name="color-scheme"]').content,
        theme: document.querySelector('meta[name="theme-color"]').content,
        description: document.querySelector('meta[name="description"]').content,
        title: document.title,
      },
      view: attr("app", "data-view"),
      live: [attr("live-region", "role"), attr("live-region", "aria-live"), $("live-region").textContent],
      panels: [
        [$("sources-panel").tagName, attr("sources-panel", "aria-labelledby")],
        [$("articles-panel").tagName, attr("articles-panel", "aria-labelledby")],
        [$("reader-panel").tagName, attr("reader-panel", "aria-label")],
      ],
      hidden: ["welcome", "source-navigation", "source-footer", "opml-input", "refresh-status", "reader-article", "original-link"].filter((id) => !$(id).hidden),
      shown: ["list-empty", "reader-empty"].filter((id) => $(id).hidden),
      refresh: [attr("refresh-button", "aria-label"), attr("refresh-button", "title")],
      versions: [...document.querySelectorAll("[data-version]")].map((n) => [n.dataset.version, n.textContent, n.getAttribute("aria-label")]),
      welcome: [...$("welcome").children].map((n) => n.textContent.trim()),
      modes,
      counts: ["all-count", "unread-count", "starred-count"].map((id) => $(id).textContent),
      sections: [$("folders-heading").textContent, attr("folder-count", "aria-label"), $("feeds-heading").textContent, attr("feed-count", "aria-label")],
      footer: [$("footer-import").textContent.trim(), $("connection-status").textContent],
      file: [attr("opml-input", "type"), attr("opml-input", "accept")],
      search: [attr("search-input", "type"), attr("search-input", "placeholder"), attr("search-input", "autocomplete"), attr("search-input", "spellcheck"), document.querySelector('label[for="search-input"]').textContent],
      backs: [attr("articles-back", "aria-label"), $("articles-back").className, attr("reader-back", "aria-label")],
      readAll: [attr("read-all-button", "aria-label"), attr("read-all-button", "title")],
      list: [$("articles-heading").tagName, attr("articles-heading", "tabindex"), $("articles-heading").textContent, $("article-summary").textContent, $("visible-count").textContent, attr("visible-count", "aria-label")],
      band: [$("refresh-label").textContent, $("refresh-numbers").textContent, track.getAttribute("role"), track.getAttribute("aria-label"), track.getAttribute("aria-valuemin"), track.getAttribute("aria-valuemax"), track.getAttribute("aria-valuenow")],
      listEmpty: [$("list-empty").querySelectorAll("h2").length, $("list-empty").querySelectorAll("p").length, $("list-empty").querySelectorAll("button").length, $("list-empty").querySelector("h2").textContent, $("list-empty").querySelector("p").textContent, $("list-import").textContent],
      articleList: [$("article-list").tagName, attr("article-list", "aria-label"), $("article-list").children.length],
      reader: [$("reader-source").textContent, attr("star-button", "aria-label"), attr("star-button", "aria-pressed"), $("star-button").disabled, attr("read-button", "aria-label"), attr("read-button", "aria-pressed"), $("read-button").disabled],
      original: [attr("original-link", "href"), attr("original-link", "target"), attr("original-link", "rel"), attr("original-link", "aria-label"), attr("original-link", "title"), $("reader-original-link").textContent, attr("reader-original-link", "rel"), attr("reader-title", "tabindex")],
      readerEmpty: [$("reader-empty").querySelector("h2").textContent, $("reader-empty").querySelector("p").textContent],
      shortcuts: [document.querySelector(".shortcut-list").getAttribute("aria-label"), [...document.querySelectorAll(".shortcut-list dt")].map((n) => [...n.querySelectorAll("kbd")].map((k) => k.textContent).join("+")), [...document.querySelectorAll(".shortcut-list dd")].map((n) => n.textContent)],
      svgs: [...document.querySelectorAll("svg")].every((svg) => svg.getAttribute("viewBox") === "0 0 24 24" && svg.getAttribute("aria-hidden") === "true"),
    };
  }, ELEMENT_IDS);

  assert.deepEqual(facts.missing, []);
  assert.deepEqual(facts.head, {
    viewport: "width=device-width, initial-scale=1, viewport-fit=cover",
    scheme: "light",
    theme: "#f7f8fa",
    description: "Quarrowind liest lokale OPML-Abos ruhig und ohne Cloud im Browser.",
    title: "Quarrowind",
  });
  assert.equal(facts.view, "sources");
  assert.deepEqual(facts.live, ["status", "polite", ""]);
  assert.deepEqual(facts.panels, [["ASIDE", "sources-heading"], ["SECTION", "articles-heading"], ["MAIN", "Lesefläche"]]);
  assert.deepEqual(facts.hidden, []);
  assert.deepEqual(facts.shown, []);
  assert.deepEqual(facts.refresh, ["Feeds aktualisieren", "Feeds aktualisieren, Taste R"]);
  assert.deepEqual(facts.versions, [["plain", "2.0", "Version"], ["prefixed", "Persönliches Startpaket · 2.0", null]]);
  assert.deepEqual(facts.welcome, [
    "Persönliches Startpaket · 2.0",
    "Startverbindung fehlt.",
    "Diese Ausgabe verbindet normalerweise beide mitgelieferten NetNewsWire-Exporte automatisch.",
    "OPML als Notfall öffnen",
    "Im Normalfall ist keine Dateiauswahl nötig.",
  ]);
  assert.deepEqual(facts.modes, [["all", "Alle Artikel 0"], ["unread", "Ungelesen 0"], ["starred", "☆ Favoriten 0"]]);
  assert.deepEqual(facts.counts, ["0", "0", "0"]);
  assert.deepEqual(facts.sections, ["Ordner", "Anzahl Ordner", "Feeds", "Anzahl Feeds"]);
  assert.deepEqual(facts.footer, ["OPML wechseln", "Nur lokal"]);
  assert.deepEqual(facts.file, ["file", ".opml,.xml,text/xml,application/xml"]);
  assert.deepEqual(facts.search, ["search", "Artikel suchen", "off", "false", "Artikel suchen"]);
  assert.deepEqual(facts.backs, ["Zurück zu den Quellen", "icon-button mobile-only", "Zurück zur Artikelliste"]);
  assert.deepEqual(facts.readAll, ["Sichtbare Artikel als gelesen markieren", "Alle als gelesen markieren"]);
  assert.deepEqual(facts.list, ["H1", "-1", "Artikel", "Start wird verbunden", "0", "Anzahl Artikel"]);
  assert.deepEqual(facts.band, ["Feeds werden geladen", "", "progressbar", "Fortschritt der Aktualisierung", "0", "100", "0"]);
  assert.deepEqual(facts.listEmpty, [1, 1, 1, "Start wird verbunden", "Quarrowind übernimmt die beiden mitgelieferten NetNewsWire-Exporte.", "OPML als Notfall öffnen"]);
  assert.deepEqual(facts.articleList, ["UL", "Artikel", 0]);
  assert.deepEqual(facts.reader, ["Lesefläche", "Artikel favorisieren", "false", true, "Artikel als gelesen markieren", "false", true]);
  assert.deepEqual(facts.original, ["#", "_blank", "noopener noreferrer", "Originalseite öffnen", "Originalseite öffnen", "Auf der Originalseite weiterlesen", "noopener noreferrer", "-1"]);
  assert.deepEqual(facts.readerEmpty, ["Ruhig lesen", "Wähle einen Artikel. Quarrowind zeigt nur den bereinigten Text und lädt keine fremden Bilder."]);
  assert.deepEqual(facts.shortcuts, ["Tastaturkürzel", ["J+K", "S", "M"], ["Artikel wechseln", "Favorit setzen", "Lesestatus ändern"]]);
  assert.ok(facts.svgs, "icons are 24-unit SVGs hidden from assistive technology");
  await page.close();
});

test("design tokens and fonts", async () => {
  const page = await browser.open(program.origin, WIDE);
  const tokens = await page.evaluate(() => {
    const style = getComputedStyle(document.documentElement);
    const names = ["--page", "--surface", "--surface-muted", "--text", "--text-soft", "--line", "--primary", "--primary-soft", "--error", "--source-width", "--list-width", "--header-height"];
    const body = getComputedStyle(document.body);
    return {
      values: Object.fromEntries(names.map((name) => [name, style.getPropertyValue(name).trim()])),
      font: body.fontFamily,
      synthesis: body.fontSynthesis || body.getPropertyValue("font-synthesis"),
      rendering: body.textRendering,
      readerFont: getComputedStyle(document.getElementById("reader-content")).fontFamily,
    };
  });
  assert.deepEqual(tokens.values, {
    "--page": "#f7f8fa",
    "--surface": "#ffffff",
    "--surface-muted": "#f2f4f7",
    "--text": "#16181d",
    "--text-soft": "#606774",
    "--line": "#e3e6eb",
    "--primary": "#315bd6",
    "--primary-soft": "#edf2ff",
    "--error": "#a33a32",
    "--source-width": "248px",
    "--list-width": "392px",
    "--header-height": "64px",
  });
  assert.match(tokens.font, /^-apple-system, BlinkMacSystemFont, "Segoe UI", sans-serif$/);
  assert.equal(tokens.synthesis, "none");
  assert.equal(tokens.rendering, "optimizelegibility");
  assert.match(tokens.readerFont, /^ui-serif, Georgia, Cambria, "Times New Roman", serif$/);
  await page.close();
});

const PANELS = ["#sources-panel", "#articles-panel", "#reader-panel"];

test("wide layout: three columns at 1280px, data-view changes nothing", async () => {
  const page = await browser.open(program.origin, WIDE);
  assert.equal(await page.getAttribute("#app", "data-view"), "articles", "a configured start on a wide screen shows the list");
  const layout = await boxes(page, [...PANELS, "#articles-back", "#reader-back", ".panel-header", "#source-scroll"]);
  assert.deepEqual(
    PANELS.map((p) => [layout[p].x, layout[p].width, layout[p].height, layout[p].visible]),
    [[0, 248, 800, true], [248, 392, 800, true], [640, 640, 800, true]],
  );
  assert.equal(layout["#articles-back"].visible, false);
  assert.equal(layout["#reader-back"].visible, false);
  assert.equal(layout[".panel-header"].height, 64);
  const borders = await page.evaluate(() => ["sources-panel", "articles-panel", "reader-panel"].map((id) => getComputedStyle(document.getElementById(id)).borderRightWidth));
  assert.deepEqual(borders, ["1px", "1px", "0px"]);
  for (const view of ["sources", "reader"]) {
    await page.evaluate((v) => document.getElementById("app").setAttribute("data-view", v), view);
    const again = await boxes(page, PANELS);
    assert.deepEqual(PANELS.map((p) => again[p].visible), [true, true, true], `data-view ${view}`);
  }
  await page.evaluate(() => document.getElementById("app").setAttribute("data-view", "articles"));
  const scrolls = await page.evaluate(() => ({
    page: document.scrollingElement.scrollHeight <= window.innerHeight,
    overflow: getComputedStyle(document.body).overflow,
    list: getComputedStyle(document.getElementById("article-list-wrap")).overflowY,
    overscroll: getComputedStyle(document.getElementById("reader-scroll")).overscrollBehaviorY,
  }));
  assert.deepEqual(scrolls, { page: true, overflow: "hidden", list: "auto", overscroll: "contain" });
  await screenshot(page, "wide-list");
  await checkAccessibility(page, "wide list");
  assertNoProblems(page);
  await page.close();
});

test("column widths at the breakpoints 1051, 1050, 760 and 759", async () => {
  const page = await browser.open(program.origin, WIDE);
  const cases = [
    [1051, [248, 392, 411]],
    [1050, [220, 360, 470]],
    [760, [220, 360, 180]],
  ];
  for (const [width, expected] of cases) {
    await page.setViewportSize({ width, height: 800 });
    const layout = await boxes(page, PANELS);
    assert.deepEqual(PANELS.map((p) => layout[p].width), expected, `at ${width}px`);
  }
  const padding = await page.evaluate(() => getComputedStyle(document.getElementById("reader-article")).paddingLeft);
  assert.equal(padding, "28px");
  await page.setViewportSize({ width: 759, height: 800 });
  const narrow = await boxes(page, PANELS);
  assert.deepEqual(PANELS.map((p) => narrow[p].visible), [false, true, false], "only the panel named by data-view");
  assert.equal(narrow["#articles-panel"].width, 759);
  await page.close();
});

test("narrow layout: one panel at a time, switched by data-view", async () => {
  const page = await browser.open(program.origin, NARROW);
  assert.equal(await page.getAttribute("#app", "data-view"), "sources", "a narrow start stays on the sources");
  const expected = { sources: [true, false, false], articles: [false, true, false], reader: [false, false, true] };
  for (const view of ["sources", "articles", "reader"]) {
    await page.evaluate((v) => document.getElementById("app").setAttribute("data-view", v), view);
    const layout = await boxes(page, [...PANELS, ".panel-header"]);
    assert.deepEqual(PANELS.map((p) => layout[p].visible), expected[view], `data-view ${view}`);
    const shown = PANELS[expected[view].indexOf(true)];
    assert.deepEqual([layout[shown].x, layout[shown].width, layout[shown].height], [0, 375, 740]);
    await screenshot(page, `narrow-${view}-empty-reader`);
  }
  await page.evaluate(() => document.getElementById("app").setAttribute("data-view", "articles"));
  const facts = await page.evaluate(() => {
    const header = document.querySelector("#articles-panel .panel-header");
    const hs = getComputedStyle(header);
    return {
      header: [header.getBoundingClientRect().height, hs.paddingTop, hs.paddingLeft],
      search: document.querySelector(".search-field").getBoundingClientRect().height,
      key: getComputedStyle(document.querySelector(".search-key")).display,
      back: getComputedStyle(document.getElementById("articles-back")).display,
      border: getComputedStyle(document.getElementById("articles-panel")).borderRightWidth,
      clip: getComputedStyle(document.body).overflowX,
      wide: document.scrollingElement.scrollWidth <= window.innerWidth,
    };
  });
  assert.deepEqual(facts, { header: [60, "8px", "8px"], search: 44, key: "none", back: "flex", border: "0px", clip: "clip", wide: true });
  await page.close();
});

test("the hidden attribute wins over every display rule", async () => {
  const page = await browser.open(program.origin, NARROW);
  await page.evaluate(() => {
    document.getElementById("app").setAttribute("data-view", "reader");
    document.getElementById("reader-back").hidden = true;
  });
  const layout = await boxes(page, ["#reader-back", "#original-link", "#reader-panel"]);
  assert.equal(layout["#reader-panel"].visible, true);
  assert.equal(layout["#reader-back"].visible, false);
  assert.equal(layout["#original-link"].visible, false);
  await page.close();
});

test("359px and narrower: tighter toolbar, no source line, actions at the right end", async () => {
  const page = await browser.open(program.origin, { width: 340, height: 700 });
  await page.evaluate(() => document.getElementById("app").setAttribute("data-view", "articles"));
  const toolbar = await page.evaluate(() => {
    const style = getComputedStyle(document.querySelector(".articles-toolbar"));
    return [style.columnGap, style.paddingLeft, style.paddingRight, getComputedStyle(document.getElementById("search-input")).fontSize];
  });
  assert.deepEqual(toolbar, ["2px", "4px", "4px", "13px"]);
  await page.evaluate(() => document.getElementById("app").setAttribute("data-view", "reader"));
  const reader = await page.evaluate(() => {
    const actions = document.querySelector(".reader-actions").getBoundingClientRect();
    return [getComputedStyle(document.getElementById("reader-source")).display, Math.round(window.innerWidth - actions.right)];
  });
  assert.deepEqual(reader, ["none", 8]);
  await page.close();
});

test("long titles: two lines in the list, ellipsis for feed titles", async () => {
  const page = await browser.open(program.origin, WIDE);
  const facts = await page.evaluate(() => {
    const title = document.querySelector('[data-article-id="7"] .article-title');
    const lineHeight = parseFloat(getComputedStyle(title).lineHeight);
    const feed = [...document.querySelectorAll("#feed-list .source-label")].find((n) => n.textContent.startsWith("Notizen"));
    const rowFeed = document.querySelector('[data-article-id="8"] .article-feed');
    const fs = getComputedStyle(feed);
    return {
      lines: Math.round(title.getBoundingClientRect().height / lineHeight),
      cut: title.scrollHeight > title.clientHeight,
      feed: [fs.whiteSpace, fs.textOverflow, feed.scrollWidth > feed.clientWidth],
      rowFeed: [getComputedStyle(rowFeed).whiteSpace, getComputedStyle(rowFeed).textOverflow],
    };
  });
  assert.equal(facts.lines, 2);
  assert.ok(facts.cut);
  assert.deepEqual(facts.feed, ["nowrap", "ellipsis", true]);
  assert.deepEqual(facts.rowFeed, ["nowrap", "ellipsis"]);
  await page.close();
});

test("refresh icon turns every 900ms, and not at all with reduced motion", async () => {
  for (const [motion, expected] of [["no-preference", ["0.9s", "infinite", "linear"]], ["reduce", ["1e-05s", "1", "linear"]]]) {
    const page = await browser.open(program.origin, WIDE, { reducedMotion: motion });
    const animation = await page.evaluate(() => {
      document.getElementById("refresh-button").classList.add("is-spinning");
      const icon = getComputedStyle(document.querySelector("#refresh-button svg"));
      return [icon.animationDuration, icon.animationIterationCount, icon.animationTimingFunction, getComputedStyle(document.getElementById("progress-fill")).transitionDuration];
    });
    assert.deepEqual(animation.slice(0, 3), expected, motion);
    assert.equal(animation[3], motion === "reduce" ? "1e-05s" : "0.18s");
    await page.close();
  }
});

test("keyboard focus draws a 3px outline of the primary colour at 30%", async () => {
  const page = await browser.open(program.origin, WIDE);
  await page.keyboard.press("Tab");
  const outline = await page.evaluate(() => {
    const style = getComputedStyle(document.activeElement);
    return [document.activeElement.id, style.outlineWidth, style.outlineStyle, style.outlineColor, style.outlineOffset];
  });
  assert.deepEqual(outline, ["refresh-button", "3px", "solid", "rgba(49, 91, 214, 0.3)", "1px"]);
  await page.close();
});

test("states: active source, unread and open rows, pressed and disabled buttons, busy list", async () => {
  const page = await browser.open(program.origin, WIDE);
  await page.click('[data-article-id="1"]');
  await page.waitForFunction(() => document.getElementById("read-button").getAttribute("aria-pressed") === "true");
  const facts = await page.evaluate(() => {
    const css = (el) => getComputedStyle(el);
    const active = document.querySelector('[data-mode="all"]');
    const openRow = document.querySelector('[data-article-id="1"]');
    const unread = document.querySelector('[data-article-id="3"] .article-title');
    const read = document.querySelector('[data-article-id="2"] .article-title');
    const pressed = document.getElementById("read-button");
    const list = document.getElementById("article-list");
    list.setAttribute("aria-busy", "true");
    const busy = css(list).opacity;
    list.removeAttribute("aria-busy");
    return {
      active: [css(active).backgroundColor, css(active).color, css(active).fontWeight],
      open: css(openRow).backgroundColor,
      weights: [css(unread).fontWeight, css(read).fontWeight],
      pressed: [css(pressed).backgroundColor, css(pressed).color],
      busy,
    };
  });
  assert.deepEqual(facts, {
    active: ["rgb(237, 242, 255)", "rgb(49, 91, 214)", "650"],
    open: "rgb(237, 242, 255)",
    weights: ["720", "560"],
    pressed: ["rgb(237, 242, 255)", "rgb(49, 91, 214)"],
    busy: "0.56",
  });
  await page.close();
});

test("a disabled search field looks disabled", async () => {
  const page = await browser.open(program.origin, WIDE);
  const look = () =>
    page.evaluate(() => {
      const field = getComputedStyle(document.querySelector(".search-field"));
      return [field.opacity, getComputedStyle(document.getElementById("search-input")).cursor];
    });
  const enabled = await look();
  await page.evaluate(() => {
    document.getElementById("search-input").disabled = true;
  });
  assert.deepEqual([enabled, await look()], [["1", "text"], ["0.38", "default"]]);
  await page.close();
});

test("the \"/\" key mark hides while the search field holds text", async () => {
  const page = await browser.open(program.origin, WIDE);
  const keyShown = () => page.$eval(".search-key", (n) => getComputedStyle(n).display !== "none");
  assert.equal(await keyShown(), true, "the key mark shows on the empty field");
  await page.click("#search-input");
  await page.keyboard.type("Woche");
  assert.equal(await keyShown(), false, "hidden while the field holds text");
  await page.keyboard.press("Escape");
  assert.equal(await keyShown(), true, "back once the field is empty");
  await page.close();
});

test("the focus ring stays whole inside every scroll area", async () => {
  const page = await browser.open(program.origin, WIDE);
  await page.keyboard.press("Tab");
  const cut = [];
  const check = async (label, selector, index) => {
    const result = await page.evaluate(
      ([sel, at]) => {
        const all = document.querySelectorAll(sel);
        const element = all[at < 0 ? all.length + at : at];
        element.focus();
        const style = getComputedStyle(element);
        const reach = parseFloat(style.outlineWidth) + parseFloat(style.outlineOffset);
        const ring = element.getBoundingClientRect();
        let area = element.parentElement;
        while (!["source-scroll", "article-list-wrap", "reader-scroll"].includes(area.id)) area = area.parentElement;
        const box = area.getBoundingClientRect();
        const inside = {
          top: ring.top - reach >= box.top - 0.5,
          bottom: ring.bottom + reach <= box.top + area.clientHeight + 0.5,
          left: ring.left - reach >= box.left - 0.5,
          right: ring.right + reach <= box.left + area.clientWidth + 0.5,
        };
        return { visible: element.matches(":focus-visible"), cut: Object.keys(inside).filter((side) => !inside[side]) };
      },
      [selector, index],
    );
    assert.ok(result.visible, `${label} shows the keyboard focus`);
    if (result.cut.length) cut.push(`${label}: ${result.cut.join(", ")}`);
  };
  await check("first article row", "#article-list .article-entry", 0);
  await check("last article row", "#article-list .article-entry", -1);
  await check("last feed", "#feed-list .source-button", -1);
  await page.click('[data-article-id="1"]');
  await page.waitForFunction(() => !document.getElementById("reader-original-wrap").hidden);
  await page.keyboard.press("Shift+Tab");
  await check("link to the original page", "#reader-original-link", 0);
  assert.deepEqual(cut, []);
  await page.close();
});

test("hover styles apply only where a pointer can hover", async () => {
  const page = await browser.open(program.origin, WIDE);
  const unguarded = await page.evaluate(() => {
    const found = [];
    const walk = (rules, guarded) => {
      for (const rule of rules) {
        if (rule instanceof CSSMediaRule) walk(rule.cssRules, guarded || rule.conditionText === "(hover: hover)");
        else if (rule instanceof CSSStyleRule && rule.selectorText.includes(":hover") && !guarded) found.push(rule.selectorText);
      }
    };
    for (const sheet of document.styleSheets) walk(sheet.cssRules, false);
    return found;
  });
  assert.deepEqual(unguarded, []);
  await page.close();
});
