"use strict";
// Test data for the browser tests, written straight into the database that
// the program created (its own schema), with the sqlite3 command-line shell.
// Feeds point at 127.0.0.1, which the program never fetches from, so a
// refresh of them fails at once and article links are never followed.

const { spawnSync } = require("node:child_process");
const crypto = require("node:crypto");

const DAY = 86400;

function utc(secondsAgo, now = Date.now()) {
  return new Date(now - secondsAgo * 1000).toISOString().replace(/\.\d{3}Z$/, "Z");
}

function key(feedUrl, identity) {
  return crypto.createHash("sha256").update(`${feedUrl}\n${identity}`).digest("hex");
}

function quote(value) {
  if (value === null || value === undefined) return "NULL";
  if (typeof value === "number") return String(value);
  return `'${String(value).replace(/'/g, "''")}'`;
}

const LONG_TEXT = [
  "Der erste Absatz erzählt, worum es geht: Die Stadtwerke stellen ihr Netz auf erneuerbare Energie um und rechnen mit sinkenden Preisen ab dem kommenden Jahr.",
  "Der zweite Absatz hat eine Zeile\nmit einem einfachen Umbruch, der im Absatz bleibt.",
  "Delivered by PolitePol service",
  "Der dritte Absatz schließt den Text ab und ist lang genug, damit der Artikel nicht als Anriss gilt und keine Seite geladen wird.",
].join("\n\n");

const HOSTILE_TITLE = '<img src=x onerror="window.__pwned=1">Gefährlicher <b>Titel</b>';
const HOSTILE_CONTENT = [
  '<script>window.__pwned = 2;</script> Dieser Text zeigt Markup nur als Zeichen & führt nichts aus.',
  '<a href="javascript:window.__pwned=3">Link</a> <b>fett</b> <iframe src="http://127.0.0.1:9/"></iframe>',
  "Noch ein Absatz, damit der Text die Grenze von 160 Zeichen sicher überschreitet und keine Originalseite geladen wird.",
].join("\n\n");

// The standard reader: three folders, five feeds, eleven articles.
function standardData(now = Date.now()) {
  const folders = [
    { id: 1, name: "Technik" },
    { id: 2, name: "Kultur" },
    { id: 3, name: "Ärzte" },
  ];
  const feeds = [
    { id: 1, url: "http://127.0.0.1:9/heise.xml", title: "Heise Online", folders: [1] },
    { id: 2, url: "http://127.0.0.1:9/golem.xml", title: "Golem", folders: [1] },
    { id: 3, url: "http://127.0.0.1:9/feuilleton.xml", title: "Feuilleton", folders: [2, 3] },
    {
      id: 4,
      url: "http://127.0.0.1:9/fehler.xml",
      title: "Kaputter Feed",
      folders: [],
      error: "Der Server antwortete mit dem Status 503.",
    },
    { id: 5, url: "http://127.0.0.1:9/notizen.xml", title: "Notizen mit einem sehr langen Titel, der nie umbrechen darf", folders: [] },
  ];
  const articles = [
    { id: 1, feed: 1, title: "Kernel-Update behebt Lücke", published: utc(30, now), content: LONG_TEXT, link: "https://heise.example.org/kernel" },
    { id: 2, feed: 1, title: "Neue Studie zur Energiewende", published: utc(5 * 60, now), content: LONG_TEXT, read: true },
    { id: 3, feed: 2, title: HOSTILE_TITLE, published: utc(3 * 3600, now), content: HOSTILE_CONTENT, link: "javascript:alert(1)" },
    { id: 4, feed: 2, title: "Rust 2.0 erscheint", published: utc(2 * DAY, now), content: "", link: "http://127.0.0.1:9/rust", starred: true },
    { id: 5, feed: 3, title: "Interview mit einer Forscherin", published: utc(10 * DAY, now), content: LONG_TEXT, read: true, starred: true },
    { id: 6, feed: 3, title: "Theater der Woche", published: utc(40 * DAY, now), content: LONG_TEXT },
    { id: 7, feed: 3, title: "Ein Titel, der so lang ist, dass er in der Artikelliste ganz sicher mehr als zwei Zeilen bräuchte und deshalb nach der zweiten Zeile abgeschnitten wird, mit noch mehr Wörtern am Ende", published: utc(400 * DAY, now), content: LONG_TEXT },
    { id: 8, feed: 5, title: "Notiz ohne Datum", published: "", content: "Kurzer Text.", link: "/relativ" },
    { id: 9, feed: 5, title: "Übersicht der Woche", published: utc(6 * DAY, now), content: LONG_TEXT, read: true },
    { id: 10, feed: 1, title: "Markt fällt, Umsatz steigt", published: utc(20 * DAY, now), content: LONG_TEXT },
    { id: 11, feed: 2, title: "", published: utc(60 * DAY, now), content: "Delivered by PolitePol service" },
  ];
  return { folders, feeds, articles, now };
}

// A library as a reader has it: 30 feeds in nested folders with long German
// and English names, long titles with long compound words, teasers and one
// failing feed. Used to look for clipped and overflowing text.
function libraryData(now = Date.now()) {
  const folders = [
    "Nachrichten / Deutschland und Europa",
    "Nachrichten / Wirtschaft und Finanzen",
    "Nachrichten / Wissenschaft und Forschung",
    "Technik / Softwareentwicklung und Architekturentscheidungen",
    "Kultur und Gesellschaft",
    "English / Long Reads and Investigations",
  ].map((name, index) => ({ id: index + 1, name }));
  const feedNames = [
    ["Tagesblatt Nord – Politik und Gesellschaft im Überblick", [1]],
    ["Rundfunkanstalt Süd: Nachrichten aus den Bundesländern", [1]],
    ["Europäische Rundschau", [1]],
    ["Wochenzeitung für Wirtschaftspolitik und Unternehmensführung", [2]],
    ["Börsenbrief Mittelstand", [2]],
    ["Finanzmarktberichterstattung aktuell", [2]],
    ["Forschungsnachrichten der Universitätsbibliotheken", [3]],
    ["Wissenschaftlerinnen und Wissenschaftler im Gespräch", [3]],
    ["Klimaforschung heute", [3, 1]],
    ["Medizin und Gesundheitsversorgung", [3]],
    ["Entwicklerblog: Verteilte Systeme und Datenbanken", [4]],
    ["Programmiersprachen im Praxiseinsatz", [4]],
    ["Betriebssysteme und Infrastrukturautomatisierung", [4]],
    ["Sicherheitslücken und Schwachstellenmeldungen", [4]],
    ["Feuilleton am Wochenende", [5]],
    ["Theater, Oper und Konzertkritiken aus der Region", [5]],
    ["Literaturbeilage", [5]],
    ["Gesellschaftsreportagen", [5]],
    ["The Long Form Review of Books and Ideas", [6]],
    ["Investigative Reporting Collective", [6]],
    ["Science Weekly Digest", [6, 3]],
    ["Engineering at Scale", [6, 4]],
    ["Notizen ohne Ordner mit einem sehr langen Namen, der nie umbrechen darf", []],
    ["Stadtteilzeitung", []],
    ["Vereinsnachrichten des Sportvereins", []],
    ["Podcast-Begleittexte", []],
    ["Fotografie und Bildsprache", []],
    ["Reiseberichte aus Skandinavien und dem Baltikum", []],
    ["Kochen mit Jahreszeiten", []],
    ["Abgeschalteter Feed eines Lokalblatts", [1]],
  ];
  const feeds = feedNames.map(([title, folderIds], index) => ({
    id: index + 1,
    url: `http://127.0.0.1:9/bibliothek/${index + 1}.xml`,
    title,
    folders: folderIds,
    error: index === feedNames.length - 1 ? "Der Server antwortete mit dem Status 410." : "",
  }));
  const titles = [
    "Architekturentscheidungen im Rückblick: Was Wissenschaftlerinnen aus zehn Jahren Betrieb gelernt haben",
    "Bundesverfassungsgerichtsentscheidung zur Datenschutzgrundverordnung",
    "Kurz notiert",
    "Why the longest investigations take years, and what readers gain from waiting for them",
    "Donaudampfschifffahrtsgesellschaftskapitän erzählt von Hochwasserschutzmaßnahmen",
    "Neue Forschungsergebnisse zur Grundwasserneubildung in trockenen Sommern",
    "Release 4.2 bringt schnellere Abfragen",
    "Konzertkritik: Ein Abend mit Streichquartetten",
  ];
  const teaser = "Ein kurzer Anriss.";
  const longText = [
    "Die Architekturentscheidungen der vergangenen Jahre zeigen, wie Wissenschaftlerinnen und Wissenschaftler mit Unsicherheit umgehen: Sie dokumentieren Annahmen, prüfen sie regelmäßig und verwerfen sie, wenn die Messungen etwas anderes sagen.",
    "Gesundheitsversorgungseinrichtungen, Verkehrsinfrastrukturplanung und Energieversorgungsunternehmen stehen vor ähnlichen Fragen.",
    "Der dritte Absatz schließt den Text ab und ist lang genug, damit der Artikel nicht als Anriss gilt und keine Seite geladen wird.",
  ].join("\n\n");
  const articles = [];
  let id = 1;
  for (const feed of feeds) {
    if (feed.error) continue;
    for (let n = 0; n < 2; n += 1) {
      const title = titles[(feed.id + n) % titles.length];
      articles.push({
        id,
        feed: feed.id,
        title,
        published: utc(id * 2 * 3600, now),
        content: id % 5 === 0 ? teaser : longText,
        link: `http://127.0.0.1:9/artikel/${id}`,
        read: id % 3 === 0,
        starred: id % 7 === 0,
      });
      id += 1;
    }
  }
  return { folders, feeds, articles, now };
}

// Many feeds without articles: a refresh over them runs long enough to be
// watched while it lasts.
function manyFeedsData(count) {
  const feeds = [];
  for (let i = 1; i <= count; i += 1) {
    feeds.push({ id: i, url: `http://127.0.0.1:9/viele/${i}.xml`, title: `Feed ${String(i).padStart(4, "0")}`, folders: [] });
  }
  return { folders: [], feeds, articles: [], now: Date.now() };
}

function insertSql(data) {
  const lines = ["PRAGMA foreign_keys = ON;", "BEGIN;"];
  const inserted = utc(0, data.now);
  for (const folder of data.folders) {
    lines.push(`INSERT INTO folders (id, name) VALUES (${folder.id}, ${quote(folder.name)});`);
  }
  for (const feed of data.feeds) {
    lines.push(
      `INSERT INTO feeds (id, url, title, site_url, error) VALUES (${feed.id}, ${quote(feed.url)}, ${quote(feed.title)}, '', ${quote(feed.error || "")});`,
    );
    for (const folder of feed.folders) {
      lines.push(`INSERT INTO folder_feeds (folder_id, feed_id) VALUES (${folder}, ${feed.id});`);
    }
  }
  const feedUrl = new Map(data.feeds.map((feed) => [feed.id, feed.url]));
  for (const article of data.articles) {
    lines.push(
      "INSERT INTO articles (id, feed_id, article_key, title, link, content, published, inserted_at, is_read, is_starred) VALUES (" +
        [
          article.id,
          article.feed,
          quote(key(feedUrl.get(article.feed), article.id)),
          quote(article.title),
          quote(article.link || ""),
          quote(article.content || ""),
          quote(article.published || ""),
          quote(inserted),
          article.read ? 1 : 0,
          article.starred ? 1 : 0,
        ].join(", ") +
        ");",
    );
  }
  lines.push("COMMIT;");
  return lines.join("\n");
}

function writeData(databasePath, data) {
  const result = spawnSync("sqlite3", ["-bail", databasePath], { input: insertSql(data), encoding: "utf8" });
  if (result.error) throw new Error(`sqlite3 could not be run: ${result.error.message}`);
  if (result.status !== 0) throw new Error(`sqlite3 failed: ${result.stderr}`);
}

// An OPML document for the given feeds, in the given encoding ("utf-8" or "latin1").
function opmlFor(feeds, encoding = "utf-8") {
  const escape = (value) =>
    String(value).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/"/g, "&quot;");
  const declared = encoding === "latin1" ? "ISO-8859-1" : "UTF-8";
  const body = feeds
    .map((feed) => `    <outline type="rss" text="${escape(feed.title)}" title="${escape(feed.title)}" xmlUrl="${escape(feed.url)}"/>`)
    .join("\n");
  const text = `<?xml version="1.0" encoding="${declared}"?>\n<opml version="1.0">\n  <head><title>Abos</title></head>\n  <body>\n${body}\n  </body>\n</opml>\n`;
  return Buffer.from(text, encoding === "latin1" ? "latin1" : "utf8");
}

module.exports = { standardData, libraryData, manyFeedsData, writeData, opmlFor, HOSTILE_TITLE, utc };

// A started program over a database filled with `data` (the standard reader
// unless given).
async function seededProgram(data = standardData()) {
  const { Program } = require("./program");
  const program = Program.create();
  await program.createDatabase();
  writeData(program.databasePath, data);
  await program.start();
  program.data = data;
  return program;
}

module.exports.seededProgram = seededProgram;
