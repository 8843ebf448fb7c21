// Latency of the store's reading queries and of the two mark writes on a
// seeded database: 1,000 feeds in about 100 folders and 200,000 articles by
// default (QUARROWIND_BENCH_ARTICLES sets another size, e.g. 1000000).
//
// The database is made by quarrowind-seed-db in the folder named by
// QUARROWIND_BENCH_DATA and reused by later runs; without that variable a
// temporary folder is used and removed at the end. Every operation is called
// QUARROWIND_BENCH_CALLS times (default 200) after a few warm-up calls with
// the database file read once beforehand (warm page cache); the counters give
// the median and 99th percentile of the wall-clock time (p50_ms, p99_ms) and
// of the thread's CPU time (cpu_p50_ms, cpu_p99_ms), which stays meaningful
// on a loaded machine. The writes run on a copy of the seeded file.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "store/store.h"

namespace {

namespace fs = std::filesystem;
using quarrowind::ArticleChange;
using quarrowind::ArticleFilter;
using quarrowind::ArticleMode;
using quarrowind::Connection;
using quarrowind::Statement;
using quarrowind::Store;

constexpr long FEEDS = 1000;

long env_number(const char* name, long fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  return end && *end == '\0' && value > 0 ? value : fallback;
}

// The folder that holds the seeded databases; removed at the end when it is
// a temporary one.
class DataFolder {
 public:
  DataFolder() {
    if (const char* given = std::getenv("QUARROWIND_BENCH_DATA"); given && *given) {
      path_ = given;
      fs::create_directories(path_);
      return;
    }
    std::string pattern = (fs::temp_directory_path() / "quarrowind-store-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
    temporary_ = true;
  }
  ~DataFolder() {
    std::error_code ignored;
    if (temporary_) fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  bool temporary_ = false;
};

// Seeds DIR/seed-<feeds>-<articles>/quarrowind.db once; a marker file tells a
// finished seed from an interrupted one.
fs::path seeded_database(const fs::path& folder, long articles) {
  const fs::path dir = folder / ("seed-" + std::to_string(FEEDS) + "-" + std::to_string(articles));
  const fs::path marker = dir / "seeded";
  if (fs::exists(marker)) return dir / "quarrowind.db";
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::cerr << "Seeding " << articles << " articles in " << dir << " ..." << std::endl;
  const std::string command = std::string("'") + QUARROWIND_SEED_TOOL + "' '" + dir.string() + "' --feeds " +
                              std::to_string(FEEDS) + " --articles " + std::to_string(articles) + " >&2";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("seeding failed");
  std::ofstream(marker) << "ok\n";
  return dir / "quarrowind.db";
}

// Reads a file once so that its pages sit in the operating system's cache.
void warm_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buffer(1 << 20);
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
  }
}

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double percentile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(values.size())));
  return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

// Times each call of `op` separately; `prepare` runs before each call with
// the timer paused.
void measure(benchmark::State& state, const std::function<std::int64_t()>& op,
             const std::function<void()>& prepare = {}, int warm_up = 3) {
  for (int i = 0; i < warm_up; ++i) {
    if (prepare) prepare();
    benchmark::DoNotOptimize(op());
  }
  std::vector<double> wall, cpu;
  std::int64_t last = 0;
  for (auto _ : state) {
    if (prepare) {
      state.PauseTiming();
      prepare();
      state.ResumeTiming();
    }
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = thread_cpu_ms();
    last = op();
    cpu.push_back(thread_cpu_ms() - cpu_start);
    wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    benchmark::DoNotOptimize(last);
  }
  state.counters["p50_ms"] = percentile(wall, 0.5);
  state.counters["p99_ms"] = percentile(wall, 0.99);
  state.counters["cpu_p50_ms"] = percentile(cpu, 0.5);
  state.counters["cpu_p99_ms"] = percentile(cpu, 0.99);
  state.counters["result"] = static_cast<double>(last);
}

std::int64_t single_integer(const Store& store, const std::string& sql) {
  return store.read([&](Connection& c) {
    Statement s = c.prepare(sql);
    s.step();
    return s.integer(0);
  });
}

ArticleFilter filter(ArticleMode mode, std::optional<std::int64_t> folder = std::nullopt,
                     std::optional<std::int64_t> feed = std::nullopt, std::string search = "") {
  return {mode, {feed.has_value(), feed}, {folder.has_value(), folder}, std::move(search)};
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  try {
    const long articles = env_number("QUARROWIND_BENCH_ARTICLES", 200000);
    const auto calls = static_cast<benchmark::IterationCount>(env_number("QUARROWIND_BENCH_CALLS", 200));
    DataFolder data;
    const fs::path seeded = seeded_database(data.path(), articles);

    // Reads run on the seeded file itself, writes on a copy of it.
    const fs::path copy_dir = data.path() / ("work-" + std::to_string(articles));
    fs::remove_all(copy_dir);
    fs::create_directories(copy_dir);
    fs::copy_file(seeded, copy_dir / "quarrowind.db");
    warm_file(seeded);
    warm_file(copy_dir / "quarrowind.db");

    auto reader = std::make_shared<Store>(seeded);
    auto writer = std::make_shared<Store>(copy_dir / "quarrowind.db");

    // The folder with the most articles, a feed of it, and search texts with
    // many matches and with none.
    const std::int64_t folder = single_integer(
        *reader,
        "SELECT ff.folder_id FROM folder_feeds AS ff JOIN articles AS a ON a.feed_id = ff.feed_id "
        "GROUP BY ff.folder_id ORDER BY count(*) DESC, ff.folder_id LIMIT 1");
    const std::int64_t feed = single_integer(
        *reader, "SELECT feed_id FROM folder_feeds WHERE folder_id = " + std::to_string(folder) + " LIMIT 1");
    const std::int64_t max_id = single_integer(*reader, "SELECT max(id) FROM articles");

    const quarrowind::RefreshSnapshot refresh{};
    benchmark::RegisterBenchmark("overview", [=](benchmark::State& state) {
      measure(state, [&] { return static_cast<std::int64_t>(reader->overview(refresh).feeds.size()); });
    })->Iterations(calls)->Unit(benchmark::kMillisecond);

    const std::vector<std::pair<std::string, ArticleFilter>> lists = {
        {"articles/all", filter(ArticleMode::All)},
        {"articles/unread", filter(ArticleMode::Unread)},
        {"articles/starred", filter(ArticleMode::Starred)},
        {"articles/folder", filter(ArticleMode::All, folder)},
        {"articles/feed", filter(ArticleMode::All, std::nullopt, feed)},
        {"articles/folder_unread", filter(ArticleMode::Unread, folder)},
        {"articles/q_klima", filter(ArticleMode::All, std::nullopt, std::nullopt, "klima")},
        {"articles/q_none", filter(ArticleMode::All, std::nullopt, std::nullopt, "Gipfeltreffen")},
    };
    for (const auto& [name, f] : lists) {
      benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
        measure(state, [&] { return reader->articles(f, 250).total; });
      })->Iterations(calls)->Unit(benchmark::kMillisecond);
    }

    benchmark::RegisterBenchmark("update_article", [=](benchmark::State& state) {
      std::mt19937_64 random(7);
      bool star = true;
      measure(state, [&] {
        const auto id = std::uniform_int_distribution<std::int64_t>(1, max_id)(random);
        star = !star;
        writer->update_article(id, ArticleChange{std::nullopt, star});
        return id;
      });
    })->Iterations(calls)->Unit(benchmark::kMillisecond);

    // Each call finds exactly 100,000 unread articles: the preparation marks
    // every article read and then the 100,000 oldest unread again.
    benchmark::RegisterBenchmark("mark_read/100000", [=](benchmark::State& state) {
      const auto prepare = [&] {
        writer->write([](Connection& c) {
          c.execute("UPDATE articles SET is_read = 1 WHERE is_read = 0");
          c.execute("UPDATE articles SET is_read = 0 WHERE id IN (SELECT id FROM articles ORDER BY id LIMIT 100000)");
        });
      };
      const ArticleFilter unread = filter(ArticleMode::Unread);
      measure(state, [&] { return writer->mark_read(unread); }, prepare, 1);
    })->Iterations(std::max<benchmark::IterationCount>(calls / 20, 5))->Unit(benchmark::kMillisecond);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    reader.reset();
    writer.reset();
    fs::remove_all(copy_dir);
  } catch (const std::exception& e) {
    std::cerr << "store_bench: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
