"use strict";
// Small helpers shared by the interaction tests.

// Records the program's API requests of a page: method, path with query,
// body and the time each one left the browser.
function trackRequests(page) {
  const seen = [];
  page.on("request", (request) => {
    const url = new URL(request.url());
    if (!url.pathname.startsWith("/api/")) return;
    seen.push({
      method: request.method(),
      path: url.pathname,
      search: url.searchParams,
      body: request.postDataBuffer(),
      time: Date.now(),
    });
  });
  return seen;
}

async function listSettled(page) {
  await page.waitForFunction(() => !document.getElementById("article-list").hasAttribute("aria-busy"));
}

async function rowIds(page) {
  return page.$$eval("#article-list [data-article-id]", (rows) => rows.map((row) => Number(row.dataset.articleId)));
}

async function text(page, selector) {
  return page.$eval(selector, (element) => element.textContent);
}

async function view(page) {
  return page.getAttribute("#app", "data-view");
}

async function visiblePanel(page) {
  return page.evaluate(() =>
    ["sources-panel", "articles-panel", "reader-panel"].filter((id) => getComputedStyle(document.getElementById(id)).display !== "none"),
  );
}

async function focusedId(page) {
  return page.evaluate(() => (document.activeElement ? document.activeElement.id : ""));
}

// Holds every request matching `pattern` until release() is called.
async function holdRequests(page, pattern) {
  let release;
  const gate = new Promise((resolve) => {
    release = resolve;
  });
  const pending = [];
  await page.route(pattern, (route) => {
    const handled = gate.then(() => route.continue());
    pending.push(handled);
    return handled;
  });
  return async () => {
    release();
    await Promise.all(pending);
    await page.unroute(pattern);
  };
}

// Opens the article list: on a narrow screen the sources come first.
async function showList(page) {
  await page.click('[data-mode="all"]');
  await listSettled(page);
}

module.exports = { trackRequests, listSettled, rowIds, text, view, visiblePanel, focusedId, holdRequests, showList };
