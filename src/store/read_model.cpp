#include "store/read_model.h"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <exception>
#include <limits>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>

#include "base/ascii.h"

namespace quarrowind::detail {
namespace {

// Stored times are UTC timestamp text, 2024-05-01T09:30:00Z or with six
// fraction digits, 2024-05-01T09:30:00.250000Z, and are ordered as text. The
// packed key orders the same: the fields in mixed radix (each field below its
// radix, so the order of the fields is the order of the number), then the end
// of the text: "." sorts before "Z", so a fraction f gives f and a bare "Z"
// gives 1,000,000. The largest key, about 3.7e17, fits 63 bits.
constexpr std::int64_t TAIL_RADIX = 1'000'001;
constexpr std::int64_t WHOLE_SECOND = 1'000'000;

bool digits(std::string_view text, std::size_t from, std::size_t count, int& value) {
  value = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

std::optional<std::int64_t> pack_sort_time(std::string_view text) {
  if (text.size() != 20 && text.size() != 27) return std::nullopt;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, fraction = 0;
  if (!digits(text, 0, 4, year) || text[4] != '-' || !digits(text, 5, 2, month) || text[7] != '-' ||
      !digits(text, 8, 2, day) || text[10] != 'T' || !digits(text, 11, 2, hour) || text[13] != ':' ||
      !digits(text, 14, 2, minute) || text[16] != ':' || !digits(text, 17, 2, second)) {
    return std::nullopt;
  }
  if (month > 12 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  std::int64_t tail = WHOLE_SECOND;
  if (text.size() == 20) {
    if (text[19] != 'Z') return std::nullopt;
  } else {
    if (text[19] != '.' || !digits(text, 20, 6, fraction) || text[26] != 'Z') return std::nullopt;
    tail = fraction;
  }
  const std::int64_t fields = ((((std::int64_t{year} * 13 + month) * 32 + day) * 24 + hour) * 60 + minute) * 61 + second;
  return fields * TAIL_RADIX + tail;
}

std::string unpack_sort_time(std::int64_t key) {
  const std::int64_t tail = key % TAIL_RADIX;
  std::int64_t fields = key / TAIL_RADIX;
  const auto second = static_cast<int>(fields % 61);
  fields /= 61;
  const auto minute = static_cast<int>(fields % 60);
  fields /= 60;
  const auto hour = static_cast<int>(fields % 24);
  fields /= 24;
  const auto day = static_cast<int>(fields % 32);
  fields /= 32;
  const auto month = static_cast<int>(fields % 13);
  const auto year = static_cast<int>(fields / 13);
  char text[64];  // room for any field values, as the compiler checks
  if (tail == WHOLE_SECOND) {
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", year, month, day, hour, minute, second);
  } else {
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", year, month, day, hour, minute, second,
                  static_cast<int>(tail));
  }
  return text;
}

bool is_mark(const Statement& row, int column) {
  return row.type(column) == SQLITE_INTEGER && (row.integer(column) == 0 || row.integer(column) == 1);
}

// Runs work(part) for every part 0 .. parts - 1: part 0, and each part no
// thread could be started for, on this thread; the others on threads of
// their own, which end before it returns.
template <typename Work>
void run_in_parts(std::size_t parts, const Work& work) {
  std::vector<std::thread> helpers;
  std::vector<std::size_t> left;
  for (std::size_t part = 1; part < parts; ++part) {
    try {
      helpers.emplace_back([&work, part] { work(part); });
    } catch (const std::system_error&) {
      left.push_back(part);
    }
  }
  try {
    work(0);
    for (const std::size_t part : left) work(part);
  } catch (...) {
    for (std::thread& helper : helpers) helper.join();
    throw;
  }
  for (std::thread& helper : helpers) helper.join();
}

// Titles left behind by replaced rows are dropped once they make up this
// share of the arena (and at least this many bytes).
constexpr std::size_t COMPACT_BELOW_LIVE_SHARE = 2;
constexpr std::size_t COMPACT_MINIMUM_BYTES = std::size_t{1} << 20;

}  // namespace

// Each further part of a load takes at least this many ids: below that, a
// thread costs more than it saves (a thread and a read transaction cost well
// under a millisecond; a row about 1 us).
constexpr std::int64_t SPLIT_ABOVE = 4096;

// Marks a feed index that is local to one Part until add_part() resolves it.
constexpr std::uint32_t PART_FEED = 0x80000000U;

struct ReadModel::Part {
  std::vector<Row> rows;
  std::string titles;  // title offsets of `rows` point here
  std::vector<std::int64_t> notices;
  std::vector<std::int64_t> other_feeds;  // feed ids without a stored feed, by part-local index
  bool representable = true;
};

std::optional<std::pair<std::int64_t, std::int64_t>> article_id_range(Connection& connection) {
  Statement bounds = connection.prepare("SELECT (SELECT min(id) FROM articles), (SELECT max(id) FROM articles)");
  if (!bounds.step() || bounds.is_null(0)) return std::nullopt;
  return std::pair{bounds.integer(0), bounds.integer(1)};
}

void ReadModel::load(Connection& connection, std::vector<std::int64_t>* notices, std::size_t helpers,
                     const std::function<Connection&()>& helper) {
  *this = ReadModel();
  bool representable = true;

  {
    Statement feeds = connection.prepare("SELECT id, title, error, last_checked FROM feeds ORDER BY id");
    while (feeds.step()) {
      if (feeds.type(0) != SQLITE_INTEGER || feeds.type(1) != SQLITE_TEXT || feeds.type(2) != SQLITE_TEXT ||
          feeds.type(3) != SQLITE_TEXT) {
        representable = false;
      }
      Feed& feed = feeds_[feed_index(feeds.integer(0))];
      feed.title = feeds.text(1);
      feed.error = feeds.text(2);
      feed.last_checked = feeds.text(3);
      feed.stored = true;
    }
  }
  {
    Statement folders = connection.prepare("SELECT id, name FROM folders");
    while (folders.step()) {
      if (folders.type(0) != SQLITE_INTEGER || folders.type(1) != SQLITE_TEXT) representable = false;
      folders_.push_back({folders.integer(0), folders.text(1), {}});
    }
  }
  {
    Statement links = connection.prepare("SELECT folder_id, feed_id FROM folder_feeds ORDER BY folder_id, feed_id");
    while (links.step()) {
      if (links.type(0) != SQLITE_INTEGER || links.type(1) != SQLITE_INTEGER) representable = false;
      folder_links_.emplace_back(links.integer(0), links.integer(1));
    }
  }

  std::int64_t low = 0, high = -1;
  if (const auto range = article_id_range(connection)) std::tie(low, high) = *range;
  // Each part reads one range of ids, the first and the last open-ended.
  const __int128 span = static_cast<__int128>(high) - low;  // any two ids, even the extremes
  const std::size_t parts =
      helper ? static_cast<std::size_t>(std::min<__int128>(1 + span / SPLIT_ABOVE, static_cast<__int128>(1 + helpers)))
             : 1;
  std::vector<Connection*> connections{&connection};
  while (connections.size() < parts) connections.push_back(&helper());
  const auto first_id = [&](std::size_t part) {
    if (part == 0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(low + span * static_cast<__int128>(part) / static_cast<__int128>(parts) + 1);
  };
  std::vector<Part> read(parts);
  std::vector<std::exception_ptr> failures(parts);
  // Every thread only reads the feed indexes made above.
  run_in_parts(parts, [&](std::size_t part) {
    try {
      const std::int64_t last = part + 1 == parts ? std::numeric_limits<std::int64_t>::max() : first_id(part + 1) - 1;
      if (part == 0) {
        read_part(connection, first_id(part), last, notices != nullptr, read[part]);
      } else {
        Connection& own = *connections[part];
        Transaction snapshot(own, Transaction::Mode::Deferred);
        read_part(own, first_id(part), last, notices != nullptr, read[part]);
        snapshot.commit();
      }
    } catch (...) {
      failures[part] = std::current_exception();
    }
  });
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  for (const Part& part : read) {
    if (notices) notices->insert(notices->end(), part.notices.begin(), part.notices.end());
    representable = representable && part.representable;
  }
  if (!representable) {
    *this = ReadModel();
    return;
  }
  Part& lower = read.front();
  rows_ = std::move(lower.rows);
  titles_ = std::move(lower.titles);
  usable_ = true;
  // The lower part's rows moved in as they are; resolve their part-local feeds.
  for (Row& row : rows_) {
    if (lower.other_feeds.empty()) break;
    if (row.feed & PART_FEED) row.feed = feed_index(lower.other_feeds[row.feed & ~PART_FEED]);
  }
  for (std::size_t part = 1; part < parts && usable_; ++part) add_part(read[part]);
  if (!usable_) return;
  rebuild_title_index();
  rebuild_blocks();
  for (const Row& row : rows_) count_row(row, +1);
  index_subscriptions();
}

void ReadModel::rebuild_blocks() {
  block_newest_.assign((rows_.size() + BLOCK_ROWS - 1) / BLOCK_ROWS, std::numeric_limits<std::int64_t>::min());
  for (std::size_t index = 0; index < rows_.size(); ++index) {
    std::int64_t& newest = block_newest_[index / BLOCK_ROWS];
    newest = std::max(newest, rows_[index].sort_key);
  }
}

void ReadModel::note_row(std::size_t index, bool inserted) {
  const std::size_t block = index / BLOCK_ROWS;
  if (inserted) {
    // The rows after it moved one place up: each later block may now hold
    // the last row of the block before it.
    if (block_newest_.size() * BLOCK_ROWS < rows_.size()) {
      block_newest_.push_back(std::numeric_limits<std::int64_t>::min());
    }
    for (std::size_t later = block_newest_.size() - 1; later > block; --later) {
      block_newest_[later] = std::max(block_newest_[later], block_newest_[later - 1]);
    }
  }
  block_newest_[block] = std::max(block_newest_[block], rows_[index].sort_key);
}

void ReadModel::add_part(Part& part) {
  const std::size_t base = titles_.size();
  if (base + part.titles.size() > std::numeric_limits<std::uint32_t>::max()) {
    *this = ReadModel();
    return;
  }
  titles_.append(part.titles);
  part.titles = {};
  rows_.reserve(rows_.size() + part.rows.size());
  for (Row row : part.rows) {
    row.title_entry += static_cast<std::uint32_t>(base);
    if (row.feed & PART_FEED) row.feed = feed_index(part.other_feeds[row.feed & ~PART_FEED]);
    rows_.push_back(row);
  }
  part.rows = {};
}

void ReadModel::read_part(Connection& connection, std::int64_t low, std::int64_t high, bool with_notices,
                          Part& part) const {
  // One pass over the rows; with notices, the clean-up pass's test reads
  // each text in the same visit.
  Statement rows = connection.prepare(
      with_notices
          ? "SELECT id, feed_id, title, published, inserted_at, is_read, is_starred, quarrowind_notice(content) "
            "FROM articles WHERE id BETWEEN ?1 AND ?2 ORDER BY id"
          : "SELECT id, feed_id, title, published, inserted_at, is_read, is_starred FROM articles "
            "WHERE id BETWEEN ?1 AND ?2 ORDER BY id");
  rows.bind_all(low, high);
  std::unordered_map<std::int64_t, std::uint32_t> other_feeds;
  std::int64_t last_feed_id = 0;
  std::uint32_t last_feed = 0;
  bool have_last = false;
  while (rows.step()) {
    if (with_notices && rows.integer(7) != 0) part.notices.push_back(rows.integer(0));
    if (!part.representable) continue;
    Row row{};
    row.id = rows.integer(0);
    // Types first: reading a value as text converts it.
    const bool typed = rows.type(1) == SQLITE_INTEGER && rows.type(2) == SQLITE_TEXT && rows.type(3) == SQLITE_TEXT &&
                       rows.type(4) == SQLITE_TEXT && is_mark(rows, 5) && is_mark(rows, 6);
    const std::string_view title = typed ? rows.text_view(2) : std::string_view();
    if (!typed || !fill_row(row, title, rows.text_view(3), rows.text_view(4)) ||
        part.titles.size() + title.size() > std::numeric_limits<std::uint32_t>::max()) {
      part.representable = false;
      part.rows = {};
      part.titles = {};
      continue;
    }
    const std::int64_t feed_id = rows.integer(1);
    if (!have_last || feed_id != last_feed_id) {
      if (const auto stored = find_feed(feed_id)) {
        last_feed = *stored;
      } else {
        const auto [found, added] = other_feeds.try_emplace(feed_id, static_cast<std::uint32_t>(other_feeds.size()));
        if (added) part.other_feeds.push_back(feed_id);
        last_feed = PART_FEED | found->second;
      }
      last_feed_id = feed_id;
      have_last = true;
    }
    row.feed = last_feed;
    row.title_entry = static_cast<std::uint32_t>(part.titles.size());  // an offset until rebuild_title_index()
    row.title_size = static_cast<std::uint32_t>(title.size());
    part.titles.append(title);
    row.flags |= (rows.integer(5) != 0 ? READ : 0) | (rows.integer(6) != 0 ? STARRED : 0);
    part.rows.push_back(row);
  }
}

std::uint32_t ReadModel::feed_index(std::int64_t feed_id) {
  const auto [found, added] = feed_indexes_.try_emplace(feed_id, static_cast<std::uint32_t>(feeds_.size()));
  if (added) {
    Feed feed;
    feed.id = feed_id;
    feeds_.push_back(std::move(feed));
  }
  return found->second;
}

std::optional<std::uint32_t> ReadModel::find_feed(std::int64_t feed_id) const {
  const auto found = feed_indexes_.find(feed_id);
  if (found == feed_indexes_.end()) return std::nullopt;
  return found->second;
}

ReadModel::Row* ReadModel::find_row(std::int64_t article_id) {
  const auto at = std::lower_bound(rows_.begin(), rows_.end(), article_id,
                                   [](const Row& row, std::int64_t id) { return row.id < id; });
  return at != rows_.end() && at->id == article_id ? &*at : nullptr;
}

bool ReadModel::fill_row(Row& row, std::string_view title, std::string_view published,
                         std::string_view inserted_at) {
  const std::optional<std::int64_t> key = pack_sort_time(published.empty() ? inserted_at : published);
  if (!key) return false;
  row.sort_key = *key;
  row.flags = static_cast<std::uint8_t>((published.empty() ? UNPUBLISHED : 0) |
                                        (is_clean_utf8(title) ? CLEAN_TITLE : 0) |
                                        (title.find('\0') != std::string_view::npos ? NUL_IN_TITLE : 0));
  return true;
}

void ReadModel::count_row(const Row& row, int sign) {
  Feed& feed = feeds_[row.feed];
  const int unread = (row.flags & READ) ? 0 : sign;
  const int starred = (row.flags & STARRED) ? sign : 0;
  feed.counts.total += sign;
  feed.counts.unread += unread;
  feed.starred += starred;
  all_ += sign;
  unread_ += unread;
  starred_ += starred;
}

void ReadModel::append_title(std::string_view text, Row& row) {
  row.title_entry = static_cast<std::uint32_t>(title_starts_.size());
  row.title_size = static_cast<std::uint32_t>(text.size());
  title_starts_.push_back(static_cast<std::uint32_t>(titles_.size()));
  titles_.append(text);
}

void ReadModel::rebuild_title_index() {
  // The rows' titles lie in row order; each row's title_entry holds its offset.
  title_starts_.clear();
  title_starts_.reserve(rows_.size());
  for (Row& row : rows_) {
    title_starts_.push_back(row.title_entry);
    row.title_entry = static_cast<std::uint32_t>(title_starts_.size() - 1);
  }
}

void ReadModel::put_article(const StoredArticle& article) {
  if (!usable_) return;
  Row row{};
  row.id = article.id;
  if (!fill_row(row, article.title, article.published, article.inserted_at) ||
      titles_.size() + article.title.size() > std::numeric_limits<std::uint32_t>::max()) {
    *this = ReadModel();
    return;
  }
  row.feed = feed_index(article.feed_id);
  row.flags |= (article.read ? READ : 0) | (article.starred ? STARRED : 0);
  const bool appended = rows_.empty() || rows_.back().id < article.id;
  Row* stored = appended ? nullptr : find_row(article.id);
  if (stored && title(*stored) == article.title) {
    // Most updates keep the title: its bytes stay where they are, so that
    // refreshing known articles leaves the title store as it was.
    row.title_entry = stored->title_entry;
    row.title_size = stored->title_size;
  } else {
    append_title(article.title, row);
  }
  count_row(row, +1);
  if (appended) {
    rows_.push_back(row);
    note_row(rows_.size() - 1, true);
  } else if (stored) {
    count_row(*stored, -1);
    if (stored->title_entry != row.title_entry) dead_title_bytes_ += stored->title_size;
    *stored = row;
    note_row(static_cast<std::size_t>(stored - rows_.data()), false);
  } else {
    const auto at = std::lower_bound(rows_.begin(), rows_.end(), article.id,
                                     [](const Row& r, std::int64_t id) { return r.id < id; });
    note_row(static_cast<std::size_t>(rows_.insert(at, row) - rows_.begin()), true);
  }
  if (dead_title_bytes_ >= COMPACT_MINIMUM_BYTES && dead_title_bytes_ * COMPACT_BELOW_LIVE_SHARE > titles_.size()) {
    compact_titles();
  }
}

void ReadModel::compact_titles() {
  std::string kept;
  kept.reserve(titles_.size() - dead_title_bytes_);
  for (Row& row : rows_) {
    const std::string_view text = title(row);
    row.title_entry = static_cast<std::uint32_t>(kept.size());  // an offset until rebuild_title_index()
    kept.append(text);
  }
  titles_ = std::move(kept);
  dead_title_bytes_ = 0;
  rebuild_title_index();
}

void ReadModel::set_marks(std::int64_t article_id, std::optional<bool> read, std::optional<bool> starred) {
  Row* row = find_row(article_id);
  if (!row) return;
  count_row(*row, -1);
  if (read) row->flags = static_cast<std::uint8_t>(*read ? row->flags | READ : row->flags & ~READ);
  if (starred) row->flags = static_cast<std::uint8_t>(*starred ? row->flags | STARRED : row->flags & ~STARRED);
  count_row(*row, +1);
}

void ReadModel::mark_ids_read(const std::vector<std::int64_t>& ids) {
  auto row = rows_.begin();
  for (const std::int64_t id : ids) {
    while (row != rows_.end() && row->id < id) ++row;
    if (row == rows_.end()) return;
    if (row->id != id || (row->flags & READ)) continue;
    count_row(*row, -1);
    row->flags = static_cast<std::uint8_t>(row->flags | READ);
    count_row(*row, +1);
  }
}

void ReadModel::set_feed_checked(std::int64_t feed_id, std::optional<std::string_view> title,
                                 std::string_view checked, std::string_view error) {
  const std::optional<std::uint32_t> index = find_feed(feed_id);
  if (!index || !feeds_[*index].stored) return;
  Feed& feed = feeds_[*index];
  feed.last_checked = checked;
  feed.error = error;
  if (title && feed.title != *title) {
    // The feed moves to its new place in the overview's order.
    const auto at = std::find(feed_order_.begin(), feed_order_.end(), *index);
    if (at != feed_order_.end()) feed_order_.erase(at);
    feed.title = *title;
    feed_order_.insert(std::lower_bound(feed_order_.begin(), feed_order_.end(), *index,
                                        [&](std::uint32_t a, std::uint32_t b) { return feed_before(a, b); }),
                       *index);
  }
}

void ReadModel::set_subscriptions(const ImportedSet& set) {
  if (!usable_) return;
  if (!set.removed_feeds.empty()) {
    // The cascade takes the feeds' articles with them.
    std::vector<char> removed(feeds_.size(), 0);
    for (const std::int64_t id : set.removed_feeds) {
      const std::optional<std::uint32_t> index = find_feed(id);
      if (!index) continue;
      removed[*index] = 1;
      Feed& feed = feeds_[*index];
      all_ -= feed.counts.total;
      unread_ -= feed.counts.unread;
      starred_ -= feed.starred;
      feed = Feed();
      feed.id = id;
    }
    std::size_t kept = 0;
    for (const Row& row : rows_) {
      if (removed[row.feed]) {
        dead_title_bytes_ += row.title_size;
      } else {
        rows_[kept++] = row;
      }
    }
    rows_.resize(kept);
    rebuild_blocks();
  }
  for (const ImportedSet::Feed& imported : set.feeds) {
    Feed& feed = feeds_[feed_index(imported.id)];
    feed.title = imported.title;
    if (!feed.stored) {
      feed.error.clear();
      feed.last_checked.clear();
    }
    feed.stored = true;
  }
  folders_ = set.folders;
  folder_links_ = set.links;
  std::sort(folder_links_.begin(), folder_links_.end());
  index_subscriptions();
  if (dead_title_bytes_ >= COMPACT_MINIMUM_BYTES && dead_title_bytes_ * COMPACT_BELOW_LIVE_SHARE > titles_.size()) {
    compact_titles();
  }
}

bool ReadModel::answers(const ArticleFilter& filter) {
  if (filter.search.empty()) return true;
  return filter.search.find('\0') == std::string::npos && like_pattern(filter.search).size() <= max_like_pattern_bytes();
}

std::vector<char> ReadModel::selected_feeds(const ArticleFilter& filter) const {
  std::vector<char> selected(feeds_.size(), 0);
  if (filter.selects_nothing()) return selected;
  for (std::size_t i = 0; i < feeds_.size(); ++i) selected[i] = feeds_[i].stored ? 1 : 0;
  if (filter.feed.given) {
    const std::optional<std::uint32_t> only = find_feed(*filter.feed.id);
    for (std::size_t i = 0; i < feeds_.size(); ++i) selected[i] = selected[i] && only && i == *only;
  }
  if (filter.folder.given) {
    std::vector<char> in_folder(feeds_.size(), 0);
    for (const auto& [folder_id, feed_id] : folder_links_) {
      if (folder_id != *filter.folder.id) continue;
      if (const auto index = find_feed(feed_id)) in_folder[*index] = 1;
    }
    for (std::size_t i = 0; i < feeds_.size(); ++i) selected[i] = selected[i] && in_folder[i];
  }
  return selected;
}

// A search through this many bytes of titles or more splits the pass over
// them into SEARCH_PARTS parts (see run_in_parts()): one thread reads them
// at about the speed of memory, a few together several times as fast;
// starting a thread costs tens of microseconds.
constexpr std::size_t SPLIT_SEARCH_ABOVE = std::size_t{8} << 20;
constexpr std::size_t SEARCH_PARTS = 4;

void ReadModel::mark_title_hits(const LikeSearch& search, std::size_t first_entry, std::size_t end_entry,
                                std::vector<char>& hits) const {
  // Each place where the search's bytes occur is given to the title entry
  // it lies in, found by walking on from the last one (places come in arena
  // order), when the bytes lie within that title.
  if (first_entry >= end_entry) return;
  const std::size_t end = end_entry < title_starts_.size() ? title_starts_[end_entry] : titles_.size();
  const std::string_view part(titles_.data(), end);
  std::size_t entry = first_entry;
  for (std::size_t at = search.find(part, title_starts_[first_entry]); at != std::string::npos;) {
    while (entry + 1 < end_entry && title_starts_[entry + 1] <= at) ++entry;
    const std::size_t entry_end = entry + 1 < title_starts_.size() ? title_starts_[entry + 1] : titles_.size();
    if (at + search.size() <= entry_end) hits[entry] = 1;
    at = search.find(part, std::max(entry_end, at + 1));
  }
}

std::vector<char> ReadModel::title_hits(const LikeSearch& search) const {
  // Entries of titles no row refers to any more are marked too and never
  // read. Each part marks its own range of entries.
  const std::size_t entries = title_starts_.size();
  std::vector<char> hits(entries, 0);
  const std::size_t parts = titles_.size() >= SPLIT_SEARCH_ABOVE ? SEARCH_PARTS : 1;
  run_in_parts(parts, [&](std::size_t part) {
    mark_title_hits(search, entries * part / parts, entries * (part + 1) / parts, hits);
  });
  return hits;
}

template <typename SkipBlock, typename Visit>
void ReadModel::for_each_selected(const ArticleFilter& filter, const std::vector<char>& selected, SkipBlock skip_block,
                                  Visit visit) const {
  // The search is tried on each feed's title once, and on all article
  // titles in one pass.
  std::vector<char> feed_matches;
  std::vector<char> hits;
  std::optional<LikeSearch> search;
  const bool searching = !filter.search.empty();
  if (searching) {
    search.emplace(filter.search);
    feed_matches.resize(feeds_.size());
    for (std::size_t i = 0; i < feeds_.size(); ++i) feed_matches[i] = search->matches(feeds_[i].title) ? 1 : 0;
    hits = title_hits(*search);
  }
  const bool unread_only = filter.mode == ArticleMode::Unread;
  const bool starred_only = filter.mode == ArticleMode::Starred;
  for (std::size_t block = block_newest_.size(); block-- > 0;) {
    if (skip_block(block_newest_[block])) continue;
    const std::size_t first = block * BLOCK_ROWS;
    for (std::size_t index = std::min(rows_.size(), first + BLOCK_ROWS); index-- > first;) {
      const Row& row = rows_[index];
      if (!selected[row.feed]) continue;
      if (unread_only && (row.flags & READ)) continue;
      if (starred_only && !(row.flags & STARRED)) continue;
      if (searching && !feed_matches[row.feed] &&
          !(bytes_decide(row, *search) ? hits[row.title_entry] != 0 : search->matches(title(row)))) {
        continue;
      }
      visit(index);
    }
  }
}

std::int64_t ReadModel::selected_count(ArticleMode mode, const std::vector<char>& selected) const {
  std::int64_t count = 0;
  for (std::size_t i = 0; i < feeds_.size(); ++i) {
    if (!selected[i]) continue;
    const Feed& feed = feeds_[i];
    count += mode == ArticleMode::Unread    ? feed.counts.unread
             : mode == ArticleMode::Starred ? feed.starred
                                            : feed.counts.total;
  }
  return count;
}

ArticleList ReadModel::articles(const ArticleFilter& filter, std::int64_t limit) const {
  // The first `limit` in list order: a heap whose front is the last of the
  // kept rows. Rows come newest first, so where ids grow with time the heap
  // holds the page early and most rows are turned away by one comparison.
  const auto before = [](const Row* a, const Row* b) {
    return a->sort_key != b->sort_key ? a->sort_key > b->sort_key : a->id > b->id;
  };
  const auto wanted = static_cast<std::size_t>(std::max<std::int64_t>(limit, 0));
  std::vector<const Row*> page;
  page.reserve(std::min<std::size_t>(wanted, rows_.size()));
  ArticleList list;
  // Without a search the kept counts give the total, and only the page needs
  // the rows. Blocks come by id descending, so every row of a block not yet
  // visited has a smaller id than each row on the page: it can join a full
  // page only with a sort time after the page's last one.
  const std::vector<char> selected = selected_feeds(filter);
  const bool counted = filter.search.empty();
  if (counted) list.total = selected_count(filter.mode, selected);
  const auto skip_block = [&](std::int64_t newest) {
    return counted && (wanted == 0 || (page.size() == wanted && newest <= page.front()->sort_key));
  };
  for_each_selected(filter, selected, skip_block, [&](std::size_t index) {
    const Row* row = &rows_[index];
    if (!counted) ++list.total;
    if (wanted == 0) return;
    if (page.size() < wanted) {
      page.push_back(row);
      std::push_heap(page.begin(), page.end(), before);
    } else if (before(row, page.front())) {
      std::pop_heap(page.begin(), page.end(), before);
      page.back() = row;
      std::push_heap(page.begin(), page.end(), before);
    }
  });
  std::sort(page.begin(), page.end(), before);
  list.items.reserve(page.size());
  for (const Row* row : page) list.items.push_back(summary(*row));
  return list;
}

std::int64_t ReadModel::unread_selected(const ArticleFilter& filter, std::vector<std::int64_t>& unread_ids) const {
  std::int64_t selected = 0;
  const std::size_t before = unread_ids.size();
  for_each_selected(filter, selected_feeds(filter), [](std::int64_t) { return false; }, [&](std::size_t index) {
    ++selected;
    if (!(rows_[index].flags & READ)) unread_ids.push_back(rows_[index].id);
  });
  std::reverse(unread_ids.begin() + static_cast<std::ptrdiff_t>(before), unread_ids.end());
  return selected;
}

ArticleSummary ReadModel::summary(const Row& row) const {
  const Feed& feed = feeds_[row.feed];
  return {row.id,
          std::string(title(row)),
          feed.id,
          feed.title,
          (row.flags & UNPUBLISHED) ? std::string() : unpack_sort_time(row.sort_key),
          (row.flags & READ) != 0,
          (row.flags & STARRED) != 0};
}

namespace {

// The engine's NOCASE collation: ASCII letters folded, bytes compared up to
// the shorter length (a NUL byte ends the comparison), then the length.
int nocase_compare(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(ascii::to_lower(a[i]));
    const auto y = static_cast<unsigned char>(ascii::to_lower(b[i]));
    if (x != y || x == 0) {
      if (x != y) return x < y ? -1 : 1;
      break;
    }
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace

void ReadModel::index_subscriptions() {
  for (Feed& feed : feeds_) feed.folder_ids.clear();
  std::unordered_map<std::int64_t, std::uint32_t> folder_indexes;
  for (std::size_t i = 0; i < folders_.size(); ++i) folder_indexes.emplace(folders_[i].id, static_cast<std::uint32_t>(i));
  link_slots_.clear();
  for (const auto& [folder_id, feed_id] : folder_links_) {  // by folder id ascending
    const std::optional<std::uint32_t> feed = find_feed(feed_id);
    if (!feed) continue;
    feeds_[*feed].folder_ids.push_back(folder_id);
    if (const auto folder = folder_indexes.find(folder_id); folder != folder_indexes.end()) {
      link_slots_.emplace_back(folder->second, *feed);
    }
  }
  folder_order_.resize(folders_.size());
  for (std::size_t i = 0; i < folders_.size(); ++i) folder_order_[i] = static_cast<std::uint32_t>(i);
  std::sort(folder_order_.begin(), folder_order_.end(), [&](std::uint32_t a, std::uint32_t b) {
    const int order = nocase_compare(folders_[a].name, folders_[b].name);
    return order != 0 ? order < 0 : folders_[a].id < folders_[b].id;
  });
  sort_feeds();
}

void ReadModel::sort_feeds() {
  feed_order_.clear();
  for (std::size_t i = 0; i < feeds_.size(); ++i) {
    if (feeds_[i].stored) feed_order_.push_back(static_cast<std::uint32_t>(i));
  }
  std::sort(feed_order_.begin(), feed_order_.end(),
            [&](std::uint32_t a, std::uint32_t b) { return feed_before(a, b); });
}

bool ReadModel::feed_before(std::uint32_t a, std::uint32_t b) const {
  const int order = nocase_compare(feeds_[a].title, feeds_[b].title);
  return order != 0 ? order < 0 : feeds_[a].id < feeds_[b].id;
}

Overview ReadModel::overview(const RefreshSnapshot& refresh) const {
  Overview overview;
  overview.refresh = refresh;
  overview.all = all_;
  overview.unread = unread_;
  overview.starred = starred_;

  // A feed sits in a folder at most once, so a folder's counts are the sums
  // of its feeds'.
  std::vector<ArticleCounts> per_folder(folders_.size());
  for (const auto& [folder, feed] : link_slots_) {
    per_folder[folder].total += feeds_[feed].counts.total;
    per_folder[folder].unread += feeds_[feed].counts.unread;
  }
  overview.folders.reserve(folder_order_.size());
  for (const std::uint32_t i : folder_order_) overview.folders.push_back({folders_[i].id, folders_[i].name, per_folder[i]});

  overview.feeds.reserve(feed_order_.size());
  for (const std::uint32_t i : feed_order_) {
    const Feed& feed = feeds_[i];
    overview.feeds.push_back({feed.id, feed.title, feed.folder_ids, feed.counts, feed.error});
    if (!overview.last_refresh || feed.last_checked > *overview.last_refresh) overview.last_refresh = feed.last_checked;
  }
  return overview;
}

}  // namespace quarrowind::detail
