"use strict";

// Quarrowind browser client: reads the local JSON API, renders sources, the
// article list and the reader, and sends the reader's changes back. Everything
// from the server or from feeds is inserted as text, never as markup. The
// client keeps all state in memory; a reload starts from scratch.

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

// Element map: "reader-title" is reachable as ui.readerTitle.
const ui = {};
for (const id of ELEMENT_IDS) {
  ui[id.replace(/-([a-z])/g, (_, letter) => letter.toUpperCase())] = document.getElementById(id);
}

const state = {
  bootstrap: null,
  articles: [],
  article: null,
  mode: "all",
  folder: "",
  feed: "",
  query: "",
  view: "sources",
  listRequest: 0,
  articleRequest: 0,
  refreshTimer: 0,
  searchTimer: 0,
};

const modeLabels = { all: "Alle Artikel", unread: "Ungelesen", starred: "Favoriten" };

// The program's own limit, filled in by the build (cmake/ClientFiles.cmake).
const MAX_OPML_BYTES = @QUARROWIND_MAX_OPML_BYTES@;
const REFRESH_POLL_MS = 900;
const SEARCH_DELAY_MS = 160;
const NARROW_QUERY = "(max-width: 759px)";
const DELIVERY_LINE = /^Delivered\s+by\s+PoliteP(?:aul|ol)\s+service[.!]?$/i;
const REMOTE_LINK = /^https?:\/\//i;

const numberFormat = new Intl.NumberFormat("de-DE");
const relativeFormat = new Intl.RelativeTimeFormat("de", { numeric: "auto" });
const longDateFormat = new Intl.DateTimeFormat("de-DE", { dateStyle: "long", timeStyle: "short" });

// ---- small helpers -------------------------------------------------------

function record(value) {
  return value !== null && typeof value === "object" && !Array.isArray(value) ? value : {};
}

function safeList(value) {
  return Array.isArray(value) ? value : [];
}

function toNumber(value) {
  const number = typeof value === "number" || typeof value === "string" ? Number(value) : NaN;
  return Number.isFinite(number) ? number : 0;
}

function text(value) {
  return value === undefined || value === null ? "" : String(value);
}

function isNarrow() {
  return window.matchMedia(NARROW_QUERY).matches;
}

function makeElement(name, className, content) {
  const element = document.createElement(name);
  if (className) element.className = className;
  if (content !== undefined && content !== null) element.textContent = String(content);
  return element;
}

// A text that the layout may cut with an ellipsis carries its whole text as
// its tooltip, so hovering reads it.
function withTitle(element) {
  element.title = element.textContent;
  return element;
}

// ---- announcements, requests, views ---------------------------------------

function announce(message) {
  ui.liveRegion.textContent = "";
  window.setTimeout(() => {
    ui.liveRegion.textContent = message;
  }, 20);
}

async function request(path, options = {}) {
  const headers = new Headers({ Accept: "application/json" });
  for (const [name, value] of Object.entries(options.headers || {})) headers.set(name, value);
  const init = { cache: "no-store", credentials: "same-origin", headers };
  if (options.method) init.method = options.method;
  if (options.body !== undefined) init.body = options.body;

  const response = await fetch(new URL(path, window.location.origin), init);
  let payload = null;
  if ((response.headers.get("content-type") || "").includes("application/json")) {
    payload = await response.json();
  }
  if (response.status < 200 || response.status > 299) {
    const body = record(payload);
    let message = `Anfrage fehlgeschlagen (${response.status})`;
    if (typeof body.error === "string" && body.error) message = body.error;
    else if (typeof body.message === "string" && body.message) message = body.message;
    throw new Error(message);
  }
  return payload === null || payload === undefined ? {} : payload;
}

// Scrolls the article list as little as needed to show the open row whole;
// a list inside a hidden panel cannot scroll, so showing the list calls it too.
function revealOpenRow() {
  const row = ui.articleList.querySelector(".article-entry.is-active");
  if (row) row.scrollIntoView({ block: "nearest", inline: "nearest" });
}

function setView(view, moveFocus = false) {
  state.view = view;
  ui.app.setAttribute("data-view", view);
  if (view === "articles") revealOpenRow();
  if (!moveFocus || !isNarrow()) return;
  window.requestAnimationFrame(() => {
    const target = view === "articles" ? ui.articlesHeading : view === "reader" ? ui.readerTitle : ui.refreshButton;
    target.focus();
  });
}

// ---- formatting -----------------------------------------------------------

function formatCount(value) {
  const number = toNumber(value);
  return number > 999 ? "999+" : numberFormat.format(number);
}

function parseDate(value) {
  if (value === undefined || value === null || value === "") return null;
  const date = new Date(String(value));
  return Number.isNaN(date.getTime()) ? null : date;
}

function relativeTime(value) {
  const date = parseDate(value);
  if (!date) return "ohne Datum";
  // Math.round takes halves towards positive infinity, as wanted here.
  const seconds = Math.round((date.getTime() - Date.now()) / 1000);
  const distance = Math.abs(seconds);
  if (distance < 60) return relativeFormat.format(seconds, "second");
  if (distance < 3600) return relativeFormat.format(Math.round(seconds / 60), "minute");
  if (distance < 86400) return relativeFormat.format(Math.round(seconds / 3600), "hour");
  if (distance < 604800) return relativeFormat.format(Math.round(seconds / 86400), "day");
  if (distance < 2592000) return relativeFormat.format(Math.round(seconds / 604800), "week");
  const options = { day: "2-digit", month: "short" };
  if (date.getFullYear() !== new Date().getFullYear()) options.year = "numeric";
  return new Intl.DateTimeFormat("de-DE", options).format(date);
}

function fullDate(value) {
  const date = parseDate(value);
  return date ? longDateFormat.format(date) : "Datum unbekannt";
}

function cleanArticleContent(value) {
  return text(value)
    .split("\n")
    .filter((line) => !DELIVERY_LINE.test(line.trim()))
    .join("\n")
    .trim();
}

// ---- rendering ------------------------------------------------------------

// Rebuilding a list drops the focused button; put the focus back on its
// successor so keyboard users keep their place.
function rebuildList(list, items, attribute) {
  const focused = document.activeElement;
  const focusedId = focused && list.contains(focused) ? focused.getAttribute(attribute) : null;
  list.replaceChildren(...items);
  if (focusedId === null) return;
  for (const button of list.querySelectorAll(`[${attribute}]`)) {
    if (button.getAttribute(attribute) === focusedId) {
      button.focus({ preventScroll: true });
      break;
    }
  }
}

function sourceButton(entry) {
  const item = makeElement("li");
  const button = makeElement("button", entry.active ? "source-button is-active" : "source-button");
  button.type = "button";
  button.setAttribute(entry.type === "folder" ? "data-folder" : "data-feed", text(entry.id));
  if (entry.active) button.setAttribute("aria-current", "page");

  const icon = makeElement("span", "source-icon");
  icon.setAttribute("aria-hidden", "true");
  icon.append(makeElement("span", entry.type === "folder" ? "folder-dot" : "feed-dot"));

  const label = withTitle(makeElement("span", "source-label", text(entry.title) || "Unbenannt"));

  let trailing;
  if (typeof entry.error === "string" && entry.error) {
    trailing = makeElement("span", "error-dot", "!");
    trailing.title = entry.error;
    trailing.setAttribute("role", "img");
    trailing.setAttribute("aria-label", `Fehler: ${entry.error}`);
  } else {
    trailing = makeElement("span", "source-count", formatCount(entry.count));
  }
  button.append(icon, label, trailing);
  item.append(button);
  return item;
}

function renderSources() {
  const overview = record(state.bootstrap);
  const configured = Boolean(overview.configured);
  ui.welcome.hidden = configured;
  ui.sourceNavigation.hidden = !configured;
  ui.sourceFooter.hidden = !configured;

  const counts = record(overview.counts);
  ui.allCount.textContent = formatCount(counts.all);
  ui.unreadCount.textContent = formatCount(counts.unread);
  ui.starredCount.textContent = formatCount(counts.starred);

  const modeSelected = !state.folder && !state.feed;
  for (const button of document.querySelectorAll("[data-mode]")) {
    const active = modeSelected && button.getAttribute("data-mode") === state.mode;
    button.classList.toggle("is-active", active);
    if (active) button.setAttribute("aria-current", "page");
    else button.removeAttribute("aria-current");
  }

  const folders = safeList(overview.folders).map(record);
  ui.folderCount.textContent = formatCount(folders.length);
  rebuildList(
    ui.folderList,
    folders.map((folder) =>
      sourceButton({
        type: "folder",
        id: folder.id,
        title: folder.name,
        count: folder.unread,
        active: state.folder !== "" && text(folder.id) === state.folder,
        error: "",
      }),
    ),
    "data-folder",
  );

  const feeds = safeList(overview.feeds).map(record);
  const visibleFeeds = state.folder
    ? feeds.filter((feed) => safeList(feed.folder_ids).some((id) => text(id) === state.folder))
    : feeds;
  ui.feedCount.textContent = formatCount(visibleFeeds.length);
  ui.connectionStatus.textContent = configured ? `${formatCount(feeds.length)} Feeds lokal verbunden` : "Nur lokal";
  rebuildList(
    ui.feedList,
    visibleFeeds.map((feed) =>
      sourceButton({
        type: "feed",
        id: feed.id,
        title: feed.title,
        count: feed.unread,
        active: state.feed !== "" && text(feed.id) === state.feed,
        error: feed.error,
      }),
    ),
    "data-feed",
  );
}

function currentHeading() {
  const overview = record(state.bootstrap);
  if (state.feed) {
    const feed = safeList(overview.feeds).map(record).find((entry) => text(entry.id) === state.feed);
    return (feed && text(feed.title)) || "Feed";
  }
  if (state.folder) {
    const folder = safeList(overview.folders).map(record).find((entry) => text(entry.id) === state.folder);
    return (folder && text(folder.name)) || "Ordner";
  }
  return modeLabels[state.mode] || "Artikel";
}

function renderRefresh() {
  const overview = record(state.bootstrap);
  const refresh = record(overview.refresh);
  const running = Boolean(refresh.running);
  const total = toNumber(refresh.total);
  const done = toNumber(refresh.done);
  const failed = toNumber(refresh.failed);
  const percent = total === 0 ? 0 : Math.min(100, Math.round((done * 100) / total));

  ui.refreshStatus.hidden = !running;
  ui.refreshButton.classList.toggle("is-spinning", running);
  ui.refreshButton.disabled = running || !overview.configured;
  ui.refreshLabel.textContent =
    failed > 0 ? `Feeds werden geladen, ${formatCount(failed)} Fehler` : "Feeds werden geladen";
  ui.refreshNumbers.textContent = `${formatCount(done)} von ${formatCount(total)}`;
  ui.progressFill.style.width = `${percent}%`;
  const track = ui.progressFill.parentElement;
  track.setAttribute("aria-valuenow", String(percent));
  track.setAttribute("aria-valuetext", `${done} von ${total} Feeds geladen`);

  if (running) scheduleRefreshPoll();
  else stopRefreshPoll();
}

function emptyListState(title, message, showImport = false) {
  ui.listEmpty.hidden = false;
  ui.listEmpty.querySelector("h2").textContent = title;
  ui.listEmpty.querySelector("p").textContent = message;
  ui.listImport.hidden = !showImport;
}

function isOpenArticle(article) {
  return Boolean(state.article) && text(state.article.id) === text(article.id);
}

function articleRow(article) {
  const item = makeElement("li", "article-row");
  const active = isOpenArticle(article);
  let className = "article-entry";
  if (!article.read) className += " is-unread";
  if (active) className += " is-active";
  const button = makeElement("button", className);
  button.type = "button";
  button.setAttribute("data-article-id", text(article.id));
  if (active) button.setAttribute("aria-current", "true");

  const title = withTitle(makeElement("span", "article-title", text(article.title) || "Ohne Titel"));
  const meta = makeElement("span", "article-meta");
  const time = makeElement("time", "article-time", relativeTime(article.published));
  if (text(article.published)) time.dateTime = text(article.published);
  meta.append(
    withTitle(makeElement("span", "article-feed", text(article.feed_title) || "Unbekannte Quelle")),
    makeElement("span", null, "·"),
    time,
  );
  const status = makeElement("span", "article-status");
  status.setAttribute("aria-hidden", "true");
  if (article.starred) status.append(makeElement("span", "status-star", "★"));
  else if (!article.read) status.append(makeElement("span", "status-dot"));

  button.append(title, meta, status);
  item.append(button);
  return item;
}

function renderArticles() {
  const overview = record(state.bootstrap);
  const configured = Boolean(overview.configured);
  ui.articlesHeading.textContent = currentHeading();
  if (state.query) ui.articleSummary.textContent = `Treffer für „${state.query}“`;
  else ui.articleSummary.textContent = state.mode === "all" ? "Nach Datum sortiert" : modeLabels[state.mode];
  withTitle(ui.articlesHeading);
  withTitle(ui.articleSummary);
  ui.visibleCount.textContent = formatCount(state.articles.length);
  ui.searchInput.disabled = !configured;
  ui.readAllButton.disabled = state.articles.length === 0;
  rebuildList(ui.articleList, state.articles.map(articleRow), "data-article-id");

  if (!configured) {
    emptyListState(
      "Startverbindung fehlt",
      "Starte Quarrowind über „Quarrowind starten.command“. Der OPML-Import bleibt als Notfallweg verfügbar.",
      true,
    );
  } else if (state.articles.length === 0 && state.query) {
    emptyListState("Nichts gefunden", "Versuche einen anderen Suchbegriff.");
  } else if (state.articles.length === 0) {
    const running = Boolean(record(overview.refresh).running);
    emptyListState(
      `${formatCount(safeList(overview.feeds).length)} Feeds verbunden`,
      running
        ? "Die ersten Artikel werden gerade geladen. Erfolgreiche Quellen erscheinen sofort."
        : "Für diese Auswahl sind noch keine Artikel gespeichert. Starte oben eine Aktualisierung.",
    );
  } else {
    ui.listEmpty.hidden = true;
  }
}

function contentParagraph(content, className) {
  return makeElement("p", className, content);
}

function renderReader() {
  const article = state.article;
  const open = Boolean(article);
  const loading = open && Boolean(article.loading);
  ui.readerEmpty.hidden = open;
  ui.readerArticle.hidden = !open;
  ui.starButton.disabled = !open || loading;
  ui.readButton.disabled = !open || loading;

  if (!open) {
    ui.readerSource.textContent = "Lesefläche";
    withTitle(ui.readerSource);
    ui.originalLink.hidden = true;
    return;
  }

  const title = text(article.title) || "Ohne Titel";
  const source = text(article.feed_title) || "Unbekannte Quelle";
  ui.readerSource.textContent = source;
  withTitle(ui.readerSource);
  ui.readerMeta.textContent = `${source} · ${fullDate(article.published)}`;
  ui.readerTitle.textContent = title;
  document.title = `${title} | Quarrowind`;

  if (loading) {
    ui.originalLink.hidden = true;
    ui.readerOriginalWrap.hidden = true;
    ui.readerContent.replaceChildren(
      contentParagraph("Artikeltext wird von der Originalseite geladen …", "content-empty"),
    );
    return;
  }

  const starred = Boolean(article.starred);
  const read = Boolean(article.read);
  ui.starButton.setAttribute("aria-pressed", String(starred));
  ui.starButton.setAttribute("aria-label", starred ? "Favorit entfernen" : "Artikel favorisieren");
  ui.readButton.setAttribute("aria-pressed", String(read));
  ui.readButton.setAttribute("aria-label", read ? "Als ungelesen markieren" : "Als gelesen markieren");

  const link = typeof article.link === "string" && REMOTE_LINK.test(article.link) ? article.link : "";
  ui.originalLink.hidden = !link;
  ui.readerOriginalWrap.hidden = !link;
  if (link) {
    ui.originalLink.href = link;
    ui.readerOriginalLink.href = link;
  }

  const content = cleanArticleContent(article.content);
  if (!content) {
    ui.readerContent.replaceChildren(
      contentParagraph(
        "Dieser Feed liefert nur Überschrift und Link. Den vollständigen Text findest du auf der Originalseite.",
        "content-empty",
      ),
    );
    return;
  }
  const paragraphs = content
    .split(/\n\s*\n/)
    .map((part) => part.trim())
    .filter((part) => part !== "")
    .map((part) => contentParagraph(part));
  ui.readerContent.replaceChildren(...paragraphs);
}

// ---- loaders --------------------------------------------------------------

async function loadBootstrap(options = {}) {
  try {
    const overview = record(await request("/api/bootstrap"));
    state.bootstrap = overview;
    renderSources();
    renderRefresh();
    if (!overview.configured) {
      state.articles = [];
      renderArticles();
      renderReader();
    }
  } catch (error) {
    if (!options.quiet) announce(error.message);
  }
}

async function loadArticles(options = {}) {
  const overview = state.bootstrap;
  if (!overview || !overview.configured) {
    state.articles = [];
    renderArticles();
    return;
  }
  state.listRequest += 1;
  const serial = state.listRequest;
  const query = new URLSearchParams();
  query.set("mode", state.mode);
  query.set("limit", "250");
  if (state.folder) query.set("folder", state.folder);
  if (state.feed) query.set("feed", state.feed);
  if (state.query) query.set("q", state.query);
  ui.articleList.setAttribute("aria-busy", "true");
  try {
    const list = record(await request(`/api/articles?${query.toString()}`));
    if (serial !== state.listRequest) return;
    state.articles = safeList(list.items).map(record);
    renderArticles();
  } catch (error) {
    if (serial !== state.listRequest) return;
    state.articles = [];
    renderArticles();
    emptyListState("Artikel nicht verfügbar", error.message);
    if (!options.quiet) announce(error.message);
  } finally {
    if (serial === state.listRequest) ui.articleList.removeAttribute("aria-busy");
  }
}

async function showVersion() {
  let instance;
  try {
    instance = record(await request("/api/instance"));
  } catch (error) {
    return;
  }
  const version = instance.version;
  if (typeof version !== "string" || !version) return;
  for (const node of document.querySelectorAll("[data-version]")) {
    node.textContent = node.getAttribute("data-version") === "prefixed" ? `Persönliches Startpaket · ${version}` : version;
    if (node.hasAttribute("aria-label")) node.setAttribute("aria-label", `Version ${version}`);
  }
}

// ---- actions --------------------------------------------------------------

async function selectSource(kind, id) {
  if (kind === "mode") {
    state.mode = text(id);
    state.folder = "";
    state.feed = "";
  } else if (kind === "folder") {
    state.mode = "all";
    state.folder = text(id);
    state.feed = "";
  } else {
    state.mode = "all";
    state.feed = text(id);
  }
  renderSources();
  setView("articles", true);
  await loadArticles();
  ui.articleListWrap.scrollTop = 0;
}

function findListItem(id) {
  return state.articles.find((item) => text(item.id) === text(id));
}

async function openArticle(id, markRead = true) {
  state.articleRequest += 1;
  const serial = state.articleRequest;
  const previous = state.article;

  const item = findListItem(id);
  if (item) {
    state.article = Object.assign({}, item, { content: "", link: "", loading: true });
    renderReader();
    renderArticles();
    setView("reader", true);
  }

  let article;
  try {
    article = record(await request(`/api/articles/${encodeURIComponent(text(id))}`));
  } catch (error) {
    if (serial !== state.articleRequest) return;
    state.article = previous;
    renderReader();
    renderArticles();
    announce(error.message);
    return;
  }
  if (serial !== state.articleRequest) return;
  state.article = article;
  renderReader();
  renderArticles();
  ui.readerScroll.scrollTop = 0;
  setView("reader", true);
  if (markRead && !article.read) await updateArticle({ read: true }, { quiet: true });
}

// A failed change takes back only its own keys, so a change that overlaps
// with another one, or with the arrival of the full article, is not undone.
function restoreKeys(target, previous, keys) {
  for (const key of keys) target[key] = previous[key];
}

async function updateArticle(change, options = {}) {
  if (!state.article) return;
  const id = state.article.id;
  const previous = Object.assign({}, state.article);
  const keys = Object.keys(change);

  Object.assign(state.article, change);
  const item = findListItem(id);
  if (item) Object.assign(item, change);
  renderReader();
  renderArticles();

  let answer;
  try {
    answer = record(
      await request(`/api/articles/${encodeURIComponent(text(id))}`, {
        method: "PATCH",
        body: JSON.stringify(change),
        headers: { "Content-Type": "application/json" },
      }),
    );
  } catch (error) {
    if (state.article && text(state.article.id) === text(id)) restoreKeys(state.article, previous, keys);
    const current = findListItem(id);
    if (current) restoreKeys(current, previous, keys);
    renderReader();
    renderArticles();
    if (!options.quiet) announce(error.message);
    return;
  }
  if (state.article && text(state.article.id) === text(id)) Object.assign(state.article, answer);
  const current = findListItem(id);
  if (current) Object.assign(current, answer);
  renderReader();
  renderArticles();
  await loadBootstrap({ quiet: true });
}

// The client-side OPML test reads the file as text; a byte-order mark names
// UTF-16, everything else is read as UTF-8.
function decodeForCheck(bytes) {
  const head = new Uint8Array(bytes, 0, Math.min(2, bytes.byteLength));
  let encoding = "utf-8";
  if (head[0] === 0xff && head[1] === 0xfe) encoding = "utf-16le";
  else if (head[0] === 0xfe && head[1] === 0xff) encoding = "utf-16be";
  return new TextDecoder(encoding).decode(bytes);
}

async function importOpml(file) {
  if (!file) return;
  try {
    if (file.size > MAX_OPML_BYTES) {
      announce("Die OPML-Datei ist größer als 2 MB.");
      return;
    }
    ui.opmlInput.disabled = true;
    announce("OPML wird eingelesen.");
    // The file's own bytes go to the server, whose XML reader decodes them by
    // their declaration; a Latin-1 export thus keeps its umlauts.
    const bytes = await file.arrayBuffer();
    if (!/<opml[\s>]/i.test(decodeForCheck(bytes))) {
      throw new Error("Die gewählte Datei enthält kein erkennbares OPML.");
    }
    const result = record(
      await request("/api/import", {
        method: "POST",
        body: bytes,
        headers: { "Content-Type": "application/xml" },
      }),
    );
    announce(`${formatCount(result.imported)} Feeds wurden übernommen.`);
    await loadBootstrap();
    await loadArticles();
    if (isNarrow()) setView("articles", true);
  } catch (error) {
    announce(error.message);
  } finally {
    ui.opmlInput.disabled = false;
    ui.opmlInput.value = "";
  }
}

async function refreshFeeds() {
  if (ui.refreshButton.disabled || !record(state.bootstrap).configured) return;
  ui.refreshButton.disabled = true;
  announce("Aktualisierung gestartet.");
  try {
    await request("/api/refresh", {
      method: "POST",
      body: "{}",
      headers: { "Content-Type": "application/json" },
    });
  } catch (error) {
    ui.refreshButton.disabled = false;
    announce(error.message);
    return;
  }
  await loadBootstrap({ quiet: true });
}

function currentFilter() {
  const filter = { mode: state.mode };
  if (state.folder) filter.folder = state.folder;
  if (state.feed) filter.feed = state.feed;
  if (state.query) filter.q = state.query;
  return filter;
}

async function markVisibleRead() {
  if (!record(state.bootstrap).configured || state.articles.length === 0) return;
  let result;
  try {
    result = record(
      await request("/api/read-all", {
        method: "POST",
        body: JSON.stringify(currentFilter()),
        headers: { "Content-Type": "application/json" },
      }),
    );
  } catch (error) {
    announce(error.message);
    return;
  }
  announce(`${formatCount(result.updated)} Artikel wurden als gelesen markiert.`);
  await Promise.all([loadBootstrap({ quiet: true }), loadArticles({ quiet: true })]);
}

// ---- progress polling -----------------------------------------------------

function stopRefreshPoll() {
  if (!state.refreshTimer) return;
  window.clearTimeout(state.refreshTimer);
  state.refreshTimer = 0;
}

function scheduleRefreshPoll() {
  stopRefreshPoll();
  state.refreshTimer = window.setTimeout(async () => {
    state.refreshTimer = 0;
    const wasRunning = Boolean(record(record(state.bootstrap).refresh).running);
    await loadBootstrap({ quiet: true });
    const refresh = record(record(state.bootstrap).refresh);
    if (!wasRunning || refresh.running) return;
    await loadArticles({ quiet: true });
    const failed = toNumber(refresh.failed);
    announce(failed > 0 ? `Aktualisierung beendet. ${failed} Feeds mit Fehler.` : "Alle Feeds sind aktuell.");
  }, REFRESH_POLL_MS);
}

// ---- navigation and events ------------------------------------------------

function navigateArticle(direction) {
  if (state.articles.length === 0) return;
  const current = state.article ? state.articles.findIndex((item) => isOpenArticle(item)) : -1;
  const next = Math.min(state.articles.length - 1, Math.max(0, current + direction));
  openArticle(state.articles[next].id);
  revealOpenRow();
}

function isTyping(target) {
  if (!(target instanceof HTMLElement)) return false;
  return target.tagName === "INPUT" || target.tagName === "TEXTAREA" || target.isContentEditable;
}

function onKeyDown(event) {
  const typing = isTyping(event.target);
  if (event.metaKey || event.ctrlKey || event.altKey) return;

  if (event.key === "Escape") {
    if (typing && ui.searchInput.value) {
      window.clearTimeout(state.searchTimer);
      state.searchTimer = 0;
      ui.searchInput.value = "";
      state.query = "";
      loadArticles({ quiet: true });
      ui.searchInput.blur();
    } else if (state.view === "reader") {
      setView("articles", true);
    } else if (state.view === "articles") {
      setView("sources", true);
    }
    return;
  }
  if (typing) return;

  const key = String(event.key || "").toLowerCase();
  if (key === "/") {
    event.preventDefault();
    setView("articles");
    ui.searchInput.focus();
  } else if (key === "j") {
    event.preventDefault();
    navigateArticle(1);
  } else if (key === "k") {
    event.preventDefault();
    navigateArticle(-1);
  } else if (key === "r") {
    event.preventDefault();
    refreshFeeds();
  } else if (key === "s" && state.article) {
    event.preventDefault();
    updateArticle({ starred: !state.article.starred });
  } else if (key === "m" && state.article) {
    event.preventDefault();
    updateArticle({ read: !state.article.read });
  }
}

function onListClick(list, attribute, action) {
  list.addEventListener("click", (event) => {
    const button = event.target instanceof Element ? event.target.closest(`button[${attribute}]`) : null;
    if (button && list.contains(button)) action(button.getAttribute(attribute));
  });
}

function bindEvents() {
  for (const button of document.querySelectorAll("button[data-mode]")) {
    button.addEventListener("click", () => selectSource("mode", button.getAttribute("data-mode")));
  }
  onListClick(ui.folderList, "data-folder", (id) => selectSource("folder", id));
  onListClick(ui.feedList, "data-feed", (id) => selectSource("feed", id));
  onListClick(ui.articleList, "data-article-id", (id) => openArticle(id));

  ui.opmlInput.addEventListener("change", () => importOpml(ui.opmlInput.files && ui.opmlInput.files[0]));
  for (const button of [ui.welcomeImport, ui.footerImport, ui.listImport]) {
    button.addEventListener("click", () => ui.opmlInput.click());
  }
  ui.refreshButton.addEventListener("click", () => refreshFeeds());
  ui.readAllButton.addEventListener("click", () => markVisibleRead());
  ui.articlesBack.addEventListener("click", () => setView("sources", true));
  ui.readerBack.addEventListener("click", () => setView("articles", true));
  ui.starButton.addEventListener("click", () => {
    if (state.article) updateArticle({ starred: !state.article.starred });
  });
  ui.readButton.addEventListener("click", () => {
    if (state.article) updateArticle({ read: !state.article.read });
  });
  ui.searchInput.addEventListener("input", () => {
    window.clearTimeout(state.searchTimer);
    state.searchTimer = window.setTimeout(() => {
      state.searchTimer = 0;
      state.query = ui.searchInput.value.trim();
      loadArticles({ quiet: true });
    }, SEARCH_DELAY_MS);
  });
  window.addEventListener("keydown", onKeyDown);
}

async function start() {
  bindEvents();
  await showVersion();
  await loadBootstrap();
  await loadArticles();
  if (record(state.bootstrap).configured && !isNarrow()) setView("articles");
}

start();
