// The store's in-memory read model: what the overview and the article list
// need of the stored library, without article texts. Per article: id, feed,
// sort time (packed so that integer order is the text order of the stored
// times), read and starred marks, whether it has a publication time, and its
// title (all titles in one arena); per feed: title, error, last check and its
// article, unread and starred counts, kept by every change; every folder and
// folder link. The list, the search, the overview and the selection of
// mark_read are answered here; the overview costs the feeds and folders,
// never the articles.
//
// The model answers only what it can answer exactly like the SQL; usable()
// is false when some stored value falls outside what it represents (a time
// that is not timestamp text, a value of another type than the schema
// names), and then the store answers with SQL. A ReadModel has no lock of
// its own: the Store guards it (see store.h); load() and the search of a
// large library start helper threads, which end before they return.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "store/article_filter.h"
#include "store/like_match.h"
#include "store/reading_records.h"
#include "store/sqlite.h"

namespace quarrowind::detail {

// One article as a writer stored it, in the form the model takes it.
struct StoredArticle {
  std::int64_t id = 0;
  std::int64_t feed_id = 0;
  std::string_view title;
  std::string_view published;
  std::string_view inserted_at;
  bool read = false;
  bool starred = false;
};

// The subscription set as an import left it: every feed with its title (a
// feed the model does not hold yet is new: no error, never checked), the
// folders that have links, the links, and the feeds it deleted.
struct ImportedSet {
  struct Feed {
    std::int64_t id = 0;
    std::string title;
  };
  std::vector<Feed> feeds;
  std::vector<FolderOverview> folders;  // id and name; counts unused
  std::vector<std::pair<std::int64_t, std::int64_t>> links;  // (folder id, feed id)
  std::vector<std::int64_t> removed_feeds;
};

// The lowest and highest stored article id, or nothing without articles.
// Two subqueries, so that each is answered from one end of the table: the
// engine's shortcut serves a lone min() or max(), and both in one select
// walk a whole index.
std::optional<std::pair<std::int64_t, std::int64_t>> article_id_range(Connection& connection);

class ReadModel {
 public:
  // Reads every article, feed, folder and folder link inside the caller's
  // read transaction. With `notices`, also collects the ids of the articles
  // whose text the start-up clean-up pass selects, in the same pass over the
  // rows. With up to `helpers` further connections to the same file outside
  // any transaction, each handed out by `helper` when a library is large
  // enough to need it, the articles are read in as many more parts by ids,
  // each on a thread of its own, in a read transaction begun after the
  // caller's; the caller must load again if anything was committed after
  // its own began.
  void load(Connection& connection, std::vector<std::int64_t>* notices = nullptr, std::size_t helpers = 0,
            const std::function<Connection&()>& helper = {});

  bool usable() const { return usable_; }

  // --- Changes by the store's own writers, after their commit -------------
  void put_article(const StoredArticle& article);
  void set_marks(std::int64_t article_id, std::optional<bool> read, std::optional<bool> starred);
  // A stored fetch outcome: the feed's title (when the fetch brought one),
  // its last check and its error.
  void set_feed_checked(std::int64_t feed_id, std::optional<std::string_view> title, std::string_view checked,
                        std::string_view error);
  void set_subscriptions(const ImportedSet& set);
  // Sets the read mark of the articles with these ids (ascending): one walk
  // over the rows.
  void mark_ids_read(const std::vector<std::int64_t>& ids);

  // --- Answers --------------------------------------------------------------

  // False when the filter needs the engine itself (a search it would refuse,
  // or one holding a NUL byte).
  static bool answers(const ArticleFilter& filter);
  ArticleList articles(const ArticleFilter& filter, std::int64_t limit) const;
  // How many articles the filter selects, and the ids of the unread ones
  // among them, ascending.
  std::int64_t unread_selected(const ArticleFilter& filter, std::vector<std::int64_t>& unread_ids) const;
  Overview overview(const RefreshSnapshot& refresh) const;

 private:
  // 32 bytes; a million articles take 32 MB plus their titles.
  struct Row {
    std::int64_t id;
    std::int64_t sort_key;  // see pack_sort_time() in read_model.cpp
    std::uint32_t title_entry;  // index into title_starts_ (while loading: the offset in titles_)
    std::uint32_t title_size;
    std::uint32_t feed;  // index into feeds_
    std::uint8_t flags;
  };
  static constexpr std::uint8_t READ = 1;
  static constexpr std::uint8_t STARRED = 2;
  static constexpr std::uint8_t UNPUBLISHED = 4;  // published is empty; sort_key is inserted_at
  static constexpr std::uint8_t CLEAN_TITLE = 8;   // is_clean_utf8(title)
  static constexpr std::uint8_t NUL_IN_TITLE = 16;  // the engine's LIKE sees the title only up to its NUL

  struct Feed {
    std::int64_t id = 0;
    std::string title;
    std::string error;
    std::string last_checked;
    bool stored = false;  // a row in feeds exists (articles of missing feeds are counted, never listed)
    ArticleCounts counts;
    std::int64_t starred = 0;
    std::vector<std::int64_t> folder_ids;  // ascending
  };

  // The rows of one id range, as one thread read them.
  struct Part;
  void read_part(Connection& connection, std::int64_t low, std::int64_t high, bool with_notices, Part& part) const;
  void add_part(Part& part);

  std::uint32_t feed_index(std::int64_t feed_id);
  std::optional<std::uint32_t> find_feed(std::int64_t feed_id) const;
  Row* find_row(std::int64_t article_id);
  // Fills the sort key and flags of `row` from the stored values; false when
  // they are not representable.
  static bool fill_row(Row& row, std::string_view title, std::string_view published, std::string_view inserted_at);
  std::string_view title(const Row& row) const {
    return {titles_.data() + title_starts_[row.title_entry], row.title_size};
  }
  // Adds (+1) or takes away (-1) what a row contributes to the counts.
  void count_row(const Row& row, int sign);
  void append_title(std::string_view text, Row& row);
  // Per feed index: whether the filter's feed and folder parts select it.
  std::vector<char> selected_feeds(const ArticleFilter& filter) const;
  // Per title entry: whether the search's bytes occur in that title. Large
  // arenas are searched in parts at once.
  std::vector<char> title_hits(const LikeSearch& search) const;
  // Marks the hits among the entries first_entry .. end_entry - 1.
  void mark_title_hits(const LikeSearch& search, std::size_t first_entry, std::size_t end_entry,
                       std::vector<char>& hits) const;
  // Whether bytes decide the search in this row's title (see title_hits()).
  bool bytes_decide(const Row& row, const LikeSearch& search) const {
    return !(row.flags & NUL_IN_TITLE) && search.bytewise((row.flags & CLEAN_TITLE) != 0);
  }
  // Calls visit(index) for each row the filter selects, by id descending,
  // leaving out the blocks of rows (see block_newest_) whose bound
  // skip_block(bound) accepts. `selected` is selected_feeds(filter).
  template <typename SkipBlock, typename Visit>
  void for_each_selected(const ArticleFilter& filter, const std::vector<char>& selected, SkipBlock skip_block,
                         Visit visit) const;
  // After the row at `index` was inserted (or appended) or changed.
  void note_row(std::size_t index, bool inserted);
  void rebuild_blocks();
  ArticleSummary summary(const Row& row) const;
  // How many articles of the `selected` feeds a filter with `mode` and no
  // search selects, from the kept counts.
  std::int64_t selected_count(ArticleMode mode, const std::vector<char>& selected) const;
  void compact_titles();
  void rebuild_title_index();
  // The overview's orders and the feeds' folder ids, made again after a
  // load or an import; a feed whose title changes is moved in feed_order_.
  void index_subscriptions();
  void sort_feeds();
  // The overview's order of feeds: title without ASCII case, then id.
  bool feed_before(std::uint32_t a, std::uint32_t b) const;

  bool usable_ = false;
  std::vector<Row> rows_;  // by id ascending
  // For each block of BLOCK_ROWS consecutive rows, a sort key no row of the
  // block exceeds: a list that has its page skips the blocks that cannot
  // add to it, which is most of them where ids grow with time.
  static constexpr std::size_t BLOCK_ROWS = 1024;
  std::vector<std::int64_t> block_newest_;
  std::string titles_;     // every row's title, back to back
  // Where each title in titles_ begins, ascending: an entry's title runs to
  // the next entry's start. Titles no row refers to any more keep their
  // entries until the next compaction.
  std::vector<std::uint32_t> title_starts_;
  std::size_t dead_title_bytes_ = 0;  // bytes of titles_ no row refers to any more
  std::vector<Feed> feeds_;
  std::unordered_map<std::int64_t, std::uint32_t> feed_indexes_;
  std::vector<FolderOverview> folders_;                              // id and name
  std::vector<std::pair<std::int64_t, std::int64_t>> folder_links_;  // (folder id, feed id), ascending
  std::vector<std::uint32_t> feed_order_;    // stored feeds' indexes, in the overview's order
  std::vector<std::uint32_t> folder_order_;  // indexes into folders_, in the overview's order
  std::vector<std::pair<std::uint32_t, std::uint32_t>> link_slots_;  // (index into folders_, feed index)
  std::int64_t all_ = 0, unread_ = 0, starred_ = 0;
};

}  // namespace quarrowind::detail
