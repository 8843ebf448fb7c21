/*
 * Checks how the three UI files become a table from URL path to bytes and content type, once from
 * a bundle in memory and once from a folder. Both ways share the limit on the total size, but they
 * report a missing file differently.
 */
#include "http/static_assets.h"

#include <gtest/gtest.h>

#include "base/constants.h"
#include "base/errors.h"
#include "testing/temp_dir.h"
#include "testing/error_sentence.h"

namespace quarrowind {
namespace {

std::string input_error_of(const std::function<void()>& load) {
  return testing::sentence_of<InputError>(load, "(loaded)");
}

TEST(StaticAssets, BundleNeedsAllThreeFilesWithinTheLimit) {
  const std::string index = "<!doctype html>";
  // The map holds views, so the strings behind them must outlive it.
  std::map<std::string, std::string_view> files = {{"index.html", index}, {"app.css", "b{}"}, {"app.js", "1;"}};
  const StaticAssets assets = load_static_assets_from_bundle(files);
  // Three files give four entries, because index.html is served under "/" as well.
  ASSERT_EQ(assets.size(), 4u);
  EXPECT_EQ(assets.at("/").bytes, index);
  EXPECT_EQ(assets.at("/index.html").bytes, index);
  EXPECT_EQ(assets.at("/").content_type, "text/html; charset=utf-8");
  EXPECT_EQ(assets.at("/app.css").content_type, "text/css; charset=utf-8");
  EXPECT_EQ(assets.at("/app.js").content_type, "text/javascript; charset=utf-8");

  files.erase("app.css");
  EXPECT_EQ(input_error_of([&] { load_static_assets_from_bundle(files); }),
            "Die Quarrowind-Oberfläche ist unvollständig.");
}

TEST(StaticAssets, TotalSizeLimitIsInclusive) {
  // With one byte each for the other two files the total is exactly MAX_STATIC_BYTES, which is
  // accepted. "bc" then makes it one byte more.
  const std::string big(MAX_STATIC_BYTES - 2, 'x');
  std::map<std::string, std::string_view> files = {{"index.html", big}, {"app.css", "a"}, {"app.js", "b"}};
  EXPECT_EQ(load_static_assets_from_bundle(files).at("/").bytes.size(), MAX_STATIC_BYTES - 2);
  files["app.js"] = "bc";
  EXPECT_EQ(input_error_of([&] { load_static_assets_from_bundle(files); }),
            "Die Quarrowind-Oberfläche ist unerwartet groß.");
}

TEST(StaticAssets, FolderFilesAreReadAndMissingOnesAreSystemErrors) {
  testing::TempDir tmp;
  testing::write_file(tmp / "index.html", "<p>");
  testing::write_file(tmp / "app.css", "p{}");
  // app.js does not exist yet. Here that is a std::system_error, not the InputError of an
  // incomplete bundle.
  EXPECT_THROW(load_static_assets(tmp.path()), std::system_error);
  testing::write_file(tmp / "app.js", "x");
  const StaticAssets assets = load_static_assets(tmp.path());
  EXPECT_EQ(assets.at("/app.js").bytes, "x");
  // This file alone reaches the limit, and the three bytes each of the other two exceed it.
  testing::write_file(tmp / "app.js", std::string(MAX_STATIC_BYTES, 'x'));
  EXPECT_EQ(input_error_of([&] { load_static_assets(tmp.path()); }), "Die Quarrowind-Oberfläche ist unerwartet groß.");
}

}  // namespace
}  // namespace quarrowind
