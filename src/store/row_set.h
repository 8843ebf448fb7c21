// A set of 64-bit row ids that SQL statements of the store can fill, test
// and iterate without a round trip per row: the functions below are
// registered on every connection and take the set as a bound pointer.
//
//   quarrowind_collect(set, id)  aggregate: adds id, returns how many were added
//   quarrowind_has(set, id)      1 when id is in the finished set, else 0
//   quarrowind_rows(set)         table-valued: the finished set's ids ascending,
//                                in the column `value`
//   quarrowind_tally(tally, set, feed_id, id)
//                                counts the article in tally (its total, and
//                                its unread count when id is in set); returns 0
//
// A RowSet belongs to the operation that built it and to one thread; the
// statements that use it run on that thread.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace quarrowind::detail {

class RowSet {
 public:
  // Adds an id; the set may hold it twice until finish().
  void add(std::int64_t id) { ids_.push_back(id); }
  // Sorts, removes repeats and builds the fast membership test. Must be
  // called after the last add() and before contains() or ids().
  void finish();

  bool contains(std::int64_t id) const {
    if (!bits_.empty()) {
      if (id < low_ || id > high_) return false;
      const auto offset = static_cast<std::uint64_t>(id) - static_cast<std::uint64_t>(low_);
      return (bits_[offset >> 6] >> (offset & 63)) & 1U;
    }
    return contains_sorted(id);
  }
  std::size_t size() const { return ids_.size(); }
  bool empty() const { return ids_.empty(); }
  const std::vector<std::int64_t>& ids() const { return ids_; }

  // The ids that are in both sets.
  RowSet intersection(const RowSet& other) const;

 private:
  bool contains_sorted(std::int64_t id) const;

  std::vector<std::int64_t> ids_;
  std::vector<std::uint64_t> bits_;  // one bit per id in [low_, high_] when the ids lie close together
  std::int64_t low_ = 0;
  std::int64_t high_ = -1;
};

// Article counts per feed id, filled by quarrowind_tally.
struct FeedTally {
  struct Counts {
    std::int64_t total = 0;
    std::int64_t in_set = 0;
  };
  std::unordered_map<std::int64_t, Counts> feeds;
  std::int64_t last_feed = 0;
  Counts* last = nullptr;  // the entry of last_feed, since a walk meets each feed's articles together
};

inline constexpr const char* kFeedTallyPointer = "quarrowind_feed_tally";

// The pointer type name under which a RowSet is bound to a statement.
inline constexpr const char* kRowSetPointer = "quarrowind_rowset";

// Registers the three functions on a connection; throws DatabaseError.
void register_row_set_functions(sqlite3* db);

}  // namespace quarrowind::detail
