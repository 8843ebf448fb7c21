// The sentences the program shows its user, in one table: the error
// sentences every layer raises, the console lines and the command-line help,
// grouped by the subsystem that says them. Some are predicates that follow a
// subject the caller names ("<subject> ist zu groß.") or pieces put around
// numbers; those say so. The bytes are the program's interface (the browser,
// the console and stored feed errors show them as they are), so an entry is
// never reworded in passing. Constant data, safe from any thread.
#pragma once

#include "base/constants.h"

// The text of a number given as a macro, for sentences built at compile time.
#define QUARROWIND_TEXT_OF(number) QUARROWIND_TEXT_OF_DIGITS(number)
#define QUARROWIND_TEXT_OF_DIGITS(digits) #digits

namespace quarrowind::messages {

// --- Shared between layers -------------------------------------------------

inline constexpr const char* ARTICLE_NOT_FOUND = "Der Artikel wurde nicht gefunden.";
inline constexpr const char* FEED_CHOICE_INVALID = "Die Feed Auswahl ist ungültig.";
// Stored as a feed's title when the feed names none.
inline constexpr const char* UNTITLED_FEED = "Unbenannter Feed";
// Stored as an article's title when the item names none.
inline constexpr const char* UNTITLED_ARTICLE = "Ohne Titel";

// --- XML guard: predicates after the caller's subject ("Der Feed") ----------

inline constexpr const char* IS_TOO_LARGE = " ist zu groß.";
inline constexpr const char* HAS_FORBIDDEN_XML_DECLARATIONS = " enthält nicht erlaubte XML Deklarationen.";
inline constexpr const char* IS_NOT_VALID_XML = " ist kein gültiges XML.";

// --- OPML reader ------------------------------------------------------------

// The subject of the XML guard's predicates for an export.
inline constexpr const char* OPML_FILE_SUBJECT = "Die OPML-Datei";
inline constexpr const char* OPML_TOO_LARGE = "Die OPML-Datei ist größer als 2 MB.";
inline constexpr const char* NOT_AN_OPML_EXPORT = "Die Datei ist kein OPML-Export.";
inline constexpr const char* OPML_WITHOUT_SUBSCRIPTIONS = "Die OPML-Datei enthält keine Abos.";
inline constexpr const char* OPML_WITHOUT_FEED_ADDRESSES = "Die OPML-Datei enthält keine gültigen Feedadressen.";
inline constexpr const char* OPML_FOLDERS_TOO_DEEP = "Die OPML Ordner sind zu tief verschachtelt.";

// --- Feed parser and text conversion ----------------------------------------

// The subject of the XML guard's predicates for a feed.
inline constexpr const char* FEED_SUBJECT = "Der Feed";
inline constexpr const char* FEED_TOO_LARGE = "Der Feed ist größer als 4 MB.";
inline constexpr const char* FEED_FORMAT_UNKNOWN = "Das Feedformat wird nicht erkannt.";
inline constexpr const char* FEED_OVER_READER_LIMIT = "Der Feed überschreitet eine Grenze des Lesers.";
inline constexpr const char* JSON_FEED_UNREADABLE = "Der JSON Feed ist nicht lesbar.";
inline constexpr const char* JSON_FEED_WITHOUT_FORMAT = "Der JSON Feed besitzt kein gültiges Format.";
inline constexpr const char* TEXT_NOT_UTF8 = "Der Text ist kein gültiges UTF-8.";

// --- Requests to feed servers and article pages -----------------------------

inline constexpr const char* FEED_ADDRESS_INVALID = "Die Feedadresse ist ungültig.";
inline constexpr const char* ONLY_HTTP_FEEDS = "Nur HTTP und HTTPS Feeds sind erlaubt.";
inline constexpr const char* FEED_ADDRESS_WITHOUT_VALID_PORT = "Die Feedadresse besitzt keinen gültigen Port.";
inline constexpr const char* FEED_ADDRESS_WITH_CREDENTIALS = "Feedadressen mit Zugangsdaten werden nicht unterstützt.";
inline constexpr const char* FEED_ADDRESS_WITH_FORBIDDEN_CHARACTERS = "Die Feedadresse enthält nicht erlaubte Zeichen.";
inline constexpr const char* LOCAL_TARGET_BLOCKED = "Lokale Netzwerkziele sind blockiert.";
inline constexpr const char* LOCAL_OR_RESERVED_TARGET_BLOCKED = "Lokale oder reservierte Netzwerkziele sind blockiert.";
inline constexpr const char* SOURCE_UNRESOLVED = "Die Quelle konnte nicht aufgelöst werden.";
inline constexpr const char* SOURCE_UNREACHABLE = "Die Quelle ist nicht erreichbar.";
inline constexpr const char* FETCH_TIMED_OUT = "Zeitüberschreitung beim Abruf.";
// Followed by the answer's status code.
inline constexpr const char* HTTP_ERROR_BEFORE_STATUS = "HTTP Fehler ";
inline constexpr const char* FEED_ANSWER_TOO_LARGE = "Die Feedantwort ist größer als 4 MB.";
inline constexpr const char* FEED_ANSWER_DAMAGED = "Die komprimierte Feedantwort ist beschädigt.";
inline constexpr const char* FEED_ANSWER_UNPACKED_TOO_LARGE = "Die entpackte Feedantwort ist größer als 4 MB.";
inline constexpr const char* PAGE_NOT_HTML = "Die Originalseite liefert kein HTML.";
inline constexpr const char* PAGE_UNREACHABLE = "Die Originalseite ist nicht erreichbar.";

// --- Store ------------------------------------------------------------------

inline constexpr const char* ARTICLE_VIEW_INVALID = "Die Artikelansicht ist ungültig.";
inline constexpr const char* FOLDER_CHOICE_INVALID = "Die Ordnerauswahl ist ungültig.";
inline constexpr const char* NO_CHANGE_GIVEN = "Es wurde keine Änderung angegeben.";
// Follows the name of a mark ("is_read") that is not a JSON boolean.
inline constexpr const char* MUST_BE_TRUE_OR_FALSE = " muss wahr oder falsch sein.";
// Stored as a feed's error when a failure brought no sentence of its own.
inline constexpr const char* FETCH_FAILED = "Abruf fehlgeschlagen";

// --- Refresh ----------------------------------------------------------------

// A feed's error when fetching or storing failed for a reason without a sentence.
inline constexpr const char* FEED_NOT_PROCESSED = "Der Feed konnte nicht verarbeitet werden.";

// --- HTTP interface ---------------------------------------------------------

inline constexpr const char* REQUEST_WITHOUT_VALID_SIZE = "Die Anfrage besitzt keine gültige Größe.";
inline constexpr const char* REQUEST_TOO_LARGE = "Die Anfrage ist zu groß.";
inline constexpr const char* JSON_REQUEST_INVALID = "Die JSON Anfrage ist ungültig.";
inline constexpr const char* JSON_REQUEST_NOT_AN_OBJECT = "Die JSON Anfrage muss ein Objekt sein.";
inline constexpr const char* ARTICLE_LIMIT_INVALID = "Das Artikellimit ist ungültig.";
inline constexpr const char* INTERFACE_TOO_LARGE = "Die Quarrowind-Oberfläche ist unerwartet groß.";
inline constexpr const char* INTERFACE_INCOMPLETE = "Die Quarrowind-Oberfläche ist unvollständig.";
inline constexpr const char* HOST_NOT_ALLOWED = "Der Host ist nicht erlaubt.";
inline constexpr const char* REQUEST_NOT_ALLOWED = "Die Anfrage ist nicht erlaubt.";
inline constexpr const char* NOT_FOUND = "Nicht gefunden.";
inline constexpr const char* DATABASE_NOT_READ = "Die lokale Datenbank konnte nicht gelesen werden.";
inline constexpr const char* DATABASE_NOT_UPDATED = "Die lokale Datenbank konnte nicht aktualisiert werden.";
inline constexpr const char* LOCAL_FILE_NOT_READ = "Die Anwendung konnte eine lokale Datei nicht lesen.";

// --- Command line -----------------------------------------------------------

inline constexpr const char* USAGE =
    "Aufruf: quarrowind [-h] [--host HOST] [--port PORT] [--data-dir DATA_DIR]\n"
    "                   [--discover-opml | --no-discover-opml] [--open | --no-open]\n";
// Printed after USAGE for -h.
inline constexpr const char* HELP =
    "\n"
    "NetNewsWire-OPML lokal im Browser lesen\n"
    "\n"
    "Optionen:\n"
    "  -h, --help            Diese Hilfe anzeigen und beenden\n"
    "  --host HOST           Bindeadresse, Standard: 127.0.0.1\n"
    "  --port PORT           Port, Standard: " QUARROWIND_TEXT_OF(QUARROWIND_DEFAULT_PORT) "; 0 wählt automatisch einen freien Port\n"
    "  --data-dir DATA_DIR   Lokaler Speicherordner\n"
    "  --discover-opml, --no-discover-opml\n"
    "                        Bekannte NetNewsWire-Exporte lokal finden, verbinden und aktualisieren\n"
    "  --open, --no-open     Browser nach dem Start öffnen\n";
// Printed after USAGE, followed by one of the usage errors below.
inline constexpr const char* USAGE_ERROR_BEFORE_REASON = "quarrowind: Fehler: ";
// Follow an option's name ("--open").
inline constexpr const char* EXPECTS_NO_VALUE = " erwartet keinen Wert";
inline constexpr const char* EXPECTS_A_VALUE = " erwartet einen Wert";
// Followed by the value given.
inline constexpr const char* INVALID_PORT_VALUE = "ungültiger Wert für --port: ";
// Followed by the unknown arguments, separated by blanks.
inline constexpr const char* UNKNOWN_ARGUMENTS = "unbekannte Argumente: ";

// --- Start-up console lines -------------------------------------------------

inline constexpr const char* PORT_OUT_OF_RANGE = "Der Port muss zwischen 0 und 65535 liegen.";
inline constexpr const char* PROGRAM_INCOMPLETE =
    "Quarrowind ist unvollständig. Lade die Datei erneut herunter und starte sie noch einmal.";
// Followed by the reason.
inline constexpr const char* START_FAILED_BEFORE_REASON = "Quarrowind konnte nicht starten: ";
// Followed by the address the browser opens.
inline constexpr const char* RUNNING_AT = "Quarrowind läuft unter ";
inline constexpr const char* STOP_WITH_CTRL_C = "Beenden mit Strg+C";

// "<n> ältere Quarrowind-Sitzung(en) beendet.": the pieces around the count.
inline constexpr const char* OLDER_SESSIONS_AFTER_COUNT = " ältere Quarrowind-";
inline constexpr const char* SESSION_ONE = "Sitzung";
inline constexpr const char* SESSION_MANY = "Sitzungen";
inline constexpr const char* SESSIONS_ENDED = " beendet.";

// "<n> Abos aus <m> OPML-Dateien verbunden (<k> Abos insgesamt).": the pieces
// around the three counts.
inline constexpr const char* SUBSCRIPTIONS_FROM = " Abos aus ";
inline constexpr const char* OPML_FILES_JOINED = " OPML-Dateien verbunden (";
inline constexpr const char* SUBSCRIPTIONS_IN_TOTAL = " Abos insgesamt).";
inline constexpr const char* FOUND_OPML_FILES_UNREADABLE =
    "Die gefundenen NetNewsWire-OPML-Dateien konnten nicht gelesen werden.";
inline constexpr const char* NO_LOCAL_OPML_FILES =
    "Keine lokalen NetNewsWire-OPML-Dateien gefunden; der Import im Browser bleibt verfügbar.";
// Follows the count of exports that failed.
inline constexpr const char* OPML_FILES_FAILED = " OPML-Datei konnte nicht gelesen werden.";

}  // namespace quarrowind::messages
