"use strict";
// The screenshots of e2e/screenshots: for each width, the welcome state of an
// empty reader, then a seeded library, a selected folder and an open article.
// Run as a program, writes them into the folder given as the only argument.

const path = require("node:path");
const { Program } = require("./program");
const { seededProgram, libraryData } = require("./seed");
const { Browser } = require("./browser");
const h = require("./helpers");

const VIEWPORTS = [
  { width: 1280, height: 800 },
  { width: 375, height: 812 },
];

// Writes the screenshots into `folder` and returns their paths.
async function writeScreenshots(folder) {
  const browser = await Browser.launch();
  const empty = Program.create();
  await empty.start();
  const library = await seededProgram(libraryData());
  const written = [];
  const shoot = async (page, viewport, name) => {
    const file = path.join(folder, `${viewport.width}-${name}.png`);
    await page.waitForTimeout(150);
    await page.screenshot({ path: file });
    written.push(file);
  };
  try {
    for (const viewport of VIEWPORTS) {
      const welcome = await browser.open(empty.origin, viewport);
      await shoot(welcome, viewport, "welcome");
      await welcome.close();

      const page = await browser.open(library.origin, viewport);
      await shoot(page, viewport, "library");
      await page.click('[data-folder="1"]');
      await h.listSettled(page);
      await shoot(page, viewport, "folder");
      await page.click("#article-list [data-article-id]");
      await page.waitForFunction(() => !document.getElementById("read-button").disabled);
      await shoot(page, viewport, "article");
      await page.close();
    }
  } finally {
    await browser.close();
    await library.stop();
    await empty.stop();
  }
  return written;
}

module.exports = { writeScreenshots };

if (require.main === module) {
  writeScreenshots(process.argv[2]).then(
    (files) => files.forEach((file) => console.log(file)),
    (error) => {
      console.error(error);
      process.exit(1);
    },
  );
}
