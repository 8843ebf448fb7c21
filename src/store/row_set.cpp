/*
 * Lets SQL statements work directly on a RowSet that the caller owns and binds as a typed pointer.
 * Rows go in through quarrowind_collect, finish() then puts the ids in order and prepares the
 * membership test, and quarrowind_has, quarrowind_tally and quarrowind_rows read the result.
 * Calling finish() in between is the caller's duty, since the SQL functions do not check for it.
 * An argument that is not a pointer of the expected type arrives as null: the scalar and aggregate
 * functions report an error, while the table-valued one yields no rows.
 */
#include "store/row_set.h"

#include <algorithm>
#include <new>

#include "store/sqlite.h"

namespace quarrowind::detail {
namespace {

// Ids lying within this many bits per id (or within 2^20) get a bitmap.
constexpr std::uint64_t kBitsPerIdLimit = 64;
// A span below this costs at most 2^20 bits, or 128 KiB, so even a handful of ids gets the bitmap.
constexpr std::uint64_t kSmallSpan = std::uint64_t{1} << 20;

const RowSet* set_argument(sqlite3_value* value) {
  return static_cast<const RowSet*>(sqlite3_value_pointer(value, kRowSetPointer));
}

// --- quarrowind_collect(set, id) ---------------------------------------------

void collect_step(sqlite3_context* context, int, sqlite3_value** argv) {
  auto* set = static_cast<RowSet*>(sqlite3_value_pointer(argv[0], kRowSetPointer));
  // SQLite zeroes this memory on the first call for a group and hands back the same block on later
  // calls, so the count starts at 0 without set-up.
  auto* count = static_cast<sqlite3_int64*>(sqlite3_aggregate_context(context, sizeof(sqlite3_int64)));
  if (!set || !count) {
    sqlite3_result_error(context, "quarrowind_collect: no row set", -1);
    return;
  }
  // NULL and values of other types are skipped and not counted. A repeated id is counted each
  // time, so the result can exceed the set's size after finish().
  if (sqlite3_value_type(argv[1]) != SQLITE_INTEGER) return;
  set->add(sqlite3_value_int64(argv[1]));
  ++*count;
}

void collect_final(sqlite3_context* context) {
  // Size 0 asks for the existing block without allocating one; it is null when no row reached the
  // step, and the answer is then 0.
  auto* count = static_cast<sqlite3_int64*>(sqlite3_aggregate_context(context, 0));
  sqlite3_result_int64(context, count ? *count : 0);
}

// --- quarrowind_has(set, id) -------------------------------------------------

void has_function(sqlite3_context* context, int, sqlite3_value** argv) {
  const RowSet* set = set_argument(argv[0]);
  if (!set) {
    sqlite3_result_error(context, "quarrowind_has: no row set", -1);
    return;
  }
  // An id that is NULL or not an integer gives 0, not NULL, so negating the result in SQL still
  // selects such a row.
  sqlite3_result_int(context, sqlite3_value_type(argv[1]) == SQLITE_INTEGER &&
                                  set->contains(sqlite3_value_int64(argv[1])));
}

// --- quarrowind_tally(tally, set, feed_id, id) ------------------------------

void tally_function(sqlite3_context* context, int, sqlite3_value** argv) {
  auto* tally = static_cast<FeedTally*>(sqlite3_value_pointer(argv[0], kFeedTallyPointer));
  const RowSet* set = set_argument(argv[1]);
  if (!tally || !set) {
    sqlite3_result_error(context, "quarrowind_tally: no tally", -1);
    return;
  }
  sqlite3_result_int(context, 0);
  if (sqlite3_value_type(argv[2]) != SQLITE_INTEGER || sqlite3_value_type(argv[3]) != SQLITE_INTEGER) return;
  const std::int64_t feed = sqlite3_value_int64(argv[2]);
  // The map is searched only when the feed changes from the previous row. Keeping the pointer is
  // sound because an unordered_map does not move its entries when it grows.
  if (!tally->last || tally->last_feed != feed) {
    tally->last = &tally->feeds[feed];
    tally->last_feed = feed;
  }
  ++tally->last->total;
  tally->last->in_set += set->contains(sqlite3_value_int64(argv[3])) ? 1 : 0;
}

// --- quarrowind_rows(set): a table-valued function ---------------------------

struct RowsCursor {
  sqlite3_vtab_cursor base;  // first member, as SQLite requires
  const RowSet* set = nullptr;
  std::size_t index = 0;
};

constexpr int kValueColumn = 0;
constexpr int kSetColumn = 1;

int rows_connect(sqlite3* db, void*, int, const char* const*, sqlite3_vtab** table, char**) {
  // The HIDDEN column is how SQLite passes the argument of a table-valued function:
  // quarrowind_rows(x) becomes the constraint rows = x, which rows_best_index looks for.
  const int rc = sqlite3_declare_vtab(db, "CREATE TABLE x(value INTEGER, rows HIDDEN)");
  if (rc != SQLITE_OK) return rc;
  auto* vtab = new (std::nothrow) sqlite3_vtab{};
  if (!vtab) return SQLITE_NOMEM;
  *table = vtab;
  return SQLITE_OK;
}

int rows_disconnect(sqlite3_vtab* table) {
  delete table;
  return SQLITE_OK;
}

int rows_best_index(sqlite3_vtab*, sqlite3_index_info* info) {
  for (int i = 0; i < info->nConstraint; ++i) {
    const auto& constraint = info->aConstraint[i];
    if (constraint.iColumn == kSetColumn && constraint.op == SQLITE_INDEX_CONSTRAINT_EQ) {
      // The argument's value is not available in this join order; SQLITE_CONSTRAINT rejects the
      // plan and makes the planner try another.
      if (!constraint.usable) return SQLITE_CONSTRAINT;
      info->aConstraintUsage[i].argvIndex = 1;
      // SQLite must not test the constraint again itself: rows_column returns NULL for the set
      // column, so the comparison would drop every row.
      info->aConstraintUsage[i].omit = 1;
      info->idxNum = 1;
      info->estimatedCost = 1;
      info->estimatedRows = 1000;
      // The ids of a finished set ascend already, so an ascending order on value alone needs no
      // separate sort.
      if (info->nOrderBy == 1 && info->aOrderBy[0].iColumn == kValueColumn && !info->aOrderBy[0].desc) {
        info->orderByConsumed = 1;
      }
      return SQLITE_OK;
    }
  }
  return SQLITE_CONSTRAINT;  // only usable with its argument
}

int rows_open(sqlite3_vtab*, sqlite3_vtab_cursor** cursor) {
  auto* rows = new (std::nothrow) RowsCursor{};
  if (!rows) return SQLITE_NOMEM;
  *cursor = &rows->base;
  return SQLITE_OK;
}

int rows_close(sqlite3_vtab_cursor* cursor) {
  delete reinterpret_cast<RowsCursor*>(cursor);
  return SQLITE_OK;
}

// Starts a scan, possibly many times on one cursor when the table is the inner side of a join,
// hence the index going back to 0. A missing set makes rows_eof true at once.
int rows_filter(sqlite3_vtab_cursor* cursor, int idx_num, const char*, int argc, sqlite3_value** argv) {
  auto* rows = reinterpret_cast<RowsCursor*>(cursor);
  rows->set = idx_num == 1 && argc == 1 ? set_argument(argv[0]) : nullptr;
  rows->index = 0;
  return SQLITE_OK;
}

int rows_next(sqlite3_vtab_cursor* cursor) {
  ++reinterpret_cast<RowsCursor*>(cursor)->index;
  return SQLITE_OK;
}

int rows_eof(sqlite3_vtab_cursor* cursor) {
  const auto* rows = reinterpret_cast<RowsCursor*>(cursor);
  return !rows->set || rows->index >= rows->set->size();
}

int rows_column(sqlite3_vtab_cursor* cursor, sqlite3_context* context, int column) {
  const auto* rows = reinterpret_cast<RowsCursor*>(cursor);
  if (column == kValueColumn) {
    sqlite3_result_int64(context, rows->set->ids()[rows->index]);
  } else {
    sqlite3_result_null(context);
  }
  return SQLITE_OK;
}

int rows_rowid(sqlite3_vtab_cursor* cursor, sqlite3_int64* rowid) {
  *rowid = static_cast<sqlite3_int64>(reinterpret_cast<RowsCursor*>(cursor)->index);
  return SQLITE_OK;
}

sqlite3_module rows_module() {
  sqlite3_module module{};
  module.iVersion = 0;
  module.xCreate = nullptr;  // eponymous only: usable as quarrowind_rows(...) without CREATE
  module.xConnect = rows_connect;
  module.xBestIndex = rows_best_index;
  module.xDisconnect = rows_disconnect;
  module.xDestroy = rows_disconnect;
  module.xOpen = rows_open;
  module.xClose = rows_close;
  module.xFilter = rows_filter;
  module.xNext = rows_next;
  module.xEof = rows_eof;
  module.xColumn = rows_column;
  module.xRowid = rows_rowid;
  return module;
}

// SQLite keeps this pointer rather than a copy, so the module has to outlive every connection it
// is registered on.
const sqlite3_module kRowsModule = rows_module();

}  // namespace

// Chooses between two forms by how close the ids lie. With ids 12, 75, 10, 12 the span is 65, so
// two words are used; bits 0, 2 and 65 are set, and reading them back gives 10, 12, 75. With only
// 1 and 1048577 the span is 2^20 and 2^20 / 64 exceeds 2 ids, so they stay a sorted list. An empty
// set keeps no bitmap, and contains() then searches an empty list.
void RowSet::finish() {
  bits_.clear();
  if (ids_.empty()) return;
  const auto [low, high] = std::minmax_element(ids_.begin(), ids_.end());
  low_ = *low;
  high_ = *high;
  // Unsigned subtraction gives the right distance even between the lowest and highest 64-bit ids,
  // where the signed one would overflow.
  const std::uint64_t span = static_cast<std::uint64_t>(high_) - static_cast<std::uint64_t>(low_);
  if (span >= kSmallSpan && span / kBitsPerIdLimit >= ids_.size()) {  // sparse: sorted ids, binary search
    if (!std::is_sorted(ids_.begin(), ids_.end())) std::sort(ids_.begin(), ids_.end());
    ids_.erase(std::unique(ids_.begin(), ids_.end()), ids_.end());
    return;
  }
  // Dense: the bitmap sorts and removes repeats in one pass.
  bits_.assign(span / 64 + 1, 0);
  for (const std::int64_t id : ids_) {
    const auto offset = static_cast<std::uint64_t>(id) - static_cast<std::uint64_t>(low_);
    bits_[offset >> 6] |= std::uint64_t{1} << (offset & 63);
  }
  ids_.clear();
  for (std::size_t word = 0; word < bits_.size(); ++word) {
    // rest & (rest - 1) clears the lowest set bit, so the loop runs once per id present and yields
    // them in ascending order.
    for (std::uint64_t rest = bits_[word]; rest != 0; rest &= rest - 1) {
      const auto offset = static_cast<std::uint64_t>(word) * 64 + static_cast<std::uint64_t>(__builtin_ctzll(rest));
      ids_.push_back(static_cast<std::int64_t>(static_cast<std::uint64_t>(low_) + offset));
    }
  }
}

bool RowSet::contains_sorted(std::int64_t id) const { return std::binary_search(ids_.begin(), ids_.end(), id); }

// Walks the smaller set and probes the larger, so the cost follows the smaller size. Both sets
// must be finished; the result is finished too and ready for contains().
RowSet RowSet::intersection(const RowSet& other) const {
  const RowSet& small = size() <= other.size() ? *this : other;
  const RowSet& large = size() <= other.size() ? other : *this;
  RowSet result;
  result.ids_.reserve(small.size());
  for (const std::int64_t id : small.ids_) {
    if (large.contains(id)) result.ids_.push_back(id);
  }
  result.finish();
  return result;
}

// SQLITE_DIRECTONLY keeps the functions out of triggers, views and other schema expressions,
// leaving them to statements run directly.
void register_row_set_functions(sqlite3* db) {
  check_sqlite(db, sqlite3_create_function_v2(db, "quarrowind_collect", 2, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr,
                                              nullptr, collect_step, collect_final, nullptr));
  check_sqlite(db, sqlite3_create_function_v2(db, "quarrowind_has", 2, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr,
                                              has_function, nullptr, nullptr, nullptr));
  check_sqlite(db, sqlite3_create_function_v2(db, "quarrowind_tally", 4, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr,
                                              tally_function, nullptr, nullptr, nullptr));
  check_sqlite(db, sqlite3_create_module_v2(db, "quarrowind_rows", &kRowsModule, nullptr, nullptr));
}

}  // namespace quarrowind::detail
