"use strict";
// A refresh as the page follows it: started by the button, polled every
// 900 ms while it runs, ended with the announcement and a reloaded list. The
// feeds sit on 127.0.0.1, which the program never fetches, so every feed
// fails at once; the first overview answers after the click are held in the
// running state so the polling rhythm shows even when the run is quicker.

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { seededProgram, manyFeedsData } = require("../lib/seed");
const { Browser, WIDE, NARROW, announcement, checkAccessibility, screenshot, assertNoProblems } = require("../lib/browser");
const h = require("../lib/helpers");

const FEEDS = 150;
// Overview answers reported as still running after the click, so the polling
// can be watched however fast the real run ends.
const HELD_POLLS = 3;

let browser;
before(async () => {
  browser = await Browser.launch();
});
after(async () => {
  if (browser) await browser.close();
});

for (const [name, viewport] of [["wide", WIDE], ["narrow", NARROW]]) {
  test(`${name}: a refresh runs, is polled, and ends with its announcement`, async () => {
    const program = await seededProgram(manyFeedsData(FEEDS));
    const page = await browser.open(program.origin, viewport);
    try {
      const seen = h.trackRequests(page);
      let clicked = false;
      let held = 0;
      await page.route("**/api/bootstrap", async (route) => {
        const response = await route.fetch();
        const body = await response.json();
        if (clicked && held < HELD_POLLS && body.refresh && body.refresh.total > 0) {
          held += 1;
          body.refresh.running = true;
          body.refresh.done = Math.min(body.refresh.done, body.refresh.total - 1);
          body.refresh.failed = Math.min(body.refresh.failed, body.refresh.done);
        }
        await route.fulfill({ response, json: body });
      });
      assert.equal(await page.isDisabled("#refresh-button"), false);
      clicked = true;
      await page.click("#refresh-button");
      await announcement(page, "Aktualisierung gestartet.");
      await page.waitForFunction(() => !document.getElementById("refresh-status").hidden);
      const running = await page.evaluate(() => {
        const button = document.getElementById("refresh-button");
        const track = document.getElementById("progress-fill").parentElement;
        return {
          spinning: button.classList.contains("is-spinning"),
          disabled: button.disabled,
          numbers: document.getElementById("refresh-numbers").textContent,
          now: Number(track.getAttribute("aria-valuenow")),
          text: track.getAttribute("aria-valuetext"),
          width: document.getElementById("progress-fill").style.width,
        };
      });
      assert.equal(running.spinning, true);
      assert.equal(running.disabled, true);
      assert.match(running.numbers, new RegExp(`^\\d+ von ${FEEDS}$`));
      assert.match(running.text, new RegExp(`^\\d+ von ${FEEDS} Feeds geladen$`));
      assert.equal(running.width, `${running.now}%`);
      if (viewport === WIDE) {
        await page.waitForFunction(() => /^Feeds werden geladen, \d+ Fehler$/.test(document.getElementById("refresh-label").textContent));
      }
      await screenshot(page, `${name}-refresh-running`);
      await checkAccessibility(page, `${name} refresh running`);

      await announcement(page, `Aktualisierung beendet. ${FEEDS} Feeds mit Fehler.`, 60000);
      const ended = await page.evaluate(() => ({
        band: document.getElementById("refresh-status").hidden,
        spinning: document.getElementById("refresh-button").classList.contains("is-spinning"),
        disabled: document.getElementById("refresh-button").disabled,
        errors: document.querySelectorAll("#feed-list .error-dot").length,
      }));
      assert.deepEqual(ended, { band: true, spinning: false, disabled: false, errors: FEEDS });

      // Polls: one overview load about every 900 ms, never two close together.
      const polls = seen.filter((r) => r.path === "/api/bootstrap").map((r) => r.time);
      assert.ok(polls.length >= 3, `${polls.length} overview loads`);
      for (let i = 2; i < polls.length; i += 1) {
        const gap = polls[i] - polls[i - 1];
        assert.ok(gap >= 850 && gap < 2500, `gap of ${gap} ms between polls`);
      }
      const endLoad = seen.filter((r) => r.path === "/api/articles").pop();
      assert.ok(endLoad && endLoad.time >= polls[polls.length - 1], "the list is reloaded when the run ends");

      await page.waitForTimeout(1500);
      assert.equal(seen.filter((r) => r.path === "/api/bootstrap").length, polls.length, "polling stops with the run");
      assertNoProblems(page);
    } finally {
      await page.close();
      await program.stop();
    }
  });
}
