/*
 * Checks the step that joins discovered exports with the store, reports the outcome as console
 * lines and asks for a refresh. The fixture supplies a real store in a temporary folder and
 * records both callbacks, so tests can compare the messages and the requested ids.
 */
#include "app/opml_discovery_step.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace quarrowind {
namespace {

using testing::TempDir;

std::string opml(const std::string& url, const std::string& title) {
  return "<opml version=\"1.0\"><body><outline text=\"" + title + "\" xmlUrl=\"" + url + "\"/></body></opml>";
}

using Lines = std::vector<std::string>;

class DiscoveryStep : public ::testing::Test {
 protected:
  // Lines are collected afresh for each call, while refreshes_ keeps growing over all calls of a
  // test.
  Lines run(const std::vector<OpmlSource>& sources) {
    Lines lines;
    import_discovered_opml(
        store_, sources, [this](const std::vector<std::int64_t>& ids) { refreshes_.push_back(ids); },
        [&lines](const std::string& line) { lines.push_back(line); });
    return lines;
  }

  // Must be declared before store_, which opens its database inside it. Destruction runs in
  // reverse, so the store closes before the folder goes.
  TempDir dir_;
  Store store_{dir_ / "quarrowind.db"};
  std::vector<std::vector<std::int64_t>> refreshes_;
};

TEST_F(DiscoveryStep, ImportsTheMergedSetAndRefreshesAllOfIt) {
  store_.import_subscriptions({{"https://a.example/feed", "A", "", {}}});
  const std::string bundled = opml("https://b.example/feed", "B");
  const Lines lines = run({EmbeddedExport{"Bundle.opml", bundled}, EmbeddedExport{"Kaputt.opml", "kaputt"}});
  EXPECT_EQ(lines, (Lines{"1 Abos aus 1 OPML-Dateien verbunden (2 Abos insgesamt).",
                          "1 OPML-Datei konnte nicht gelesen werden."}));
  ASSERT_EQ(refreshes_.size(), 1u);
  std::vector<std::int64_t> all;
  for (const FeedRow& row : store_.feed_rows()) all.push_back(row.id);
  // One request covers both feeds, including A, which came from no export, in the order of
  // feed_rows.
  EXPECT_EQ(refreshes_[0], all);
  EXPECT_EQ(all.size(), 2u);
}

TEST_F(DiscoveryStep, NoReadableSourceChangesNothingAndStartsNoRefresh) {
  store_.import_subscriptions({{"https://a.example/feed", "A", "", {}}});
  // No sources and only unreadable sources give different messages.
  EXPECT_EQ(run({}), Lines{"Keine lokalen NetNewsWire-OPML-Dateien gefunden; der Import im Browser bleibt verfügbar."});
  EXPECT_EQ(run({dir_ / "gone.opml"}), (Lines{"Die gefundenen NetNewsWire-OPML-Dateien konnten nicht gelesen werden.",
                                              "1 OPML-Datei konnte nicht gelesen werden."}));
  // Covers both runs above, since the list is not reset between them.
  EXPECT_TRUE(refreshes_.empty());
  EXPECT_EQ(store_.subscriptions().size(), 1u);
}

}  // namespace
}  // namespace quarrowind
