/*
 * Puts a file system layer in front of SQLite's default one and forwards its calls, except that a
 * sync of the write-ahead log first has to pass a gate. Constructing the object makes the layer
 * the default, so connections opened afterwards without naming another go through it; destroying
 * it restores the previous one. A test closes the gate, lets another thread write, learns from
 * wait_for_held_sync() that a sync is stuck, and opens the gate again. The gate's state is shared
 * between those threads under one mutex.
 */
#include "gated_sync_vfs.h"

#include <stdexcept>

namespace quarrowind::testing {
namespace {

// Our file: the header below, followed by the real layer's file.
struct GatedFile {
  // Must stay the first member: SQLite only knows a sqlite3_file pointer, and gated() casts it
  // back to the whole header.
  sqlite3_file base;
  GatedSyncVfs* owner;
  bool is_log;

  // The real file starts right behind this header, at offset 24 on a usual 64-bit build (8 + 8 +
  // 1, padded). The memory is there because the constructor adds both sizes in szOsFile.
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};
static_assert(sizeof(GatedFile) % 8 == 0, "the real file must start aligned");

GatedFile* gated(sqlite3_file* file) { return reinterpret_cast<GatedFile*>(file); }
sqlite3_file* real(sqlite3_file* file) { return gated(file)->real(); }

// As in the other forwarders, the real file is passed on, not f, or the real layer would take our
// header for its own fields. SQLite owns the memory, so nothing is freed here.
int file_close(sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); }
int file_read(sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
  return real(f)->pMethods->xRead(real(f), data, amount, offset);
}
int file_write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
  return real(f)->pMethods->xWrite(real(f), data, amount, offset);
}
int file_truncate(sqlite3_file* f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); }
int file_sync(sqlite3_file* f, int flags) {
  // The wait comes before the real sync, so a held log has been written but not yet flushed. Syncs
  // of other files never wait.
  if (gated(f)->is_log) gated(f)->owner->pass_gate();
  return real(f)->pMethods->xSync(real(f), flags);
}
int file_size(sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); }
int file_lock(sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); }
int file_unlock(sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }
int file_check_reserved(sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); }
int file_control(sqlite3_file* f, int op, void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); }
int file_sector_size(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
int file_device(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
int file_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
}
int file_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
void file_shm_barrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
int file_shm_unmap(sqlite3_file* f, int remove) { return real(f)->pMethods->xShmUnmap(real(f), remove); }

// Version 2: shared memory, which the log needs; no memory map (the store
// maps nothing).
const sqlite3_io_methods FILE_METHODS = {
    2,           file_close,      file_read,        file_write,     file_truncate,
    file_sync,   file_size,       file_lock,        file_unlock,    file_check_reserved,
    file_control, file_sector_size, file_device,    file_shm_map,   file_shm_lock,
    file_shm_barrier, file_shm_unmap, nullptr,      nullptr,
};

GatedSyncVfs* owner_of(sqlite3_vfs* vfs) { return static_cast<GatedSyncVfs*>(vfs->pAppData); }
sqlite3_vfs* real_of(sqlite3_vfs* vfs) { return owner_of(vfs)->real(); }

int vfs_open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  GatedFile* ours = gated(file);
  // SQLite calls xClose whenever pMethods is set, even after a failed open, so it starts out null.
  ours->base.pMethods = nullptr;
  ours->owner = owner_of(vfs);
  ours->is_log = (flags & SQLITE_OPEN_WAL) != 0;
  // The name is handed on as the same pointer, because a sqlite3_filename can carry URI parameters
  // behind its terminating null.
  const int code = real_of(vfs)->xOpen(real_of(vfs), name, ours->real(), flags, out_flags);
  // Follows the real file rather than the return code: if the real layer wants a close after a
  // failure, it gets one.
  if (ours->real()->pMethods) ours->base.pMethods = &FILE_METHODS;
  return code;
}
int vfs_delete(sqlite3_vfs* vfs, const char* name, int sync_dir) {
  return real_of(vfs)->xDelete(real_of(vfs), name, sync_dir);
}
int vfs_access(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
  return real_of(vfs)->xAccess(real_of(vfs), name, flags, out);
}
int vfs_full_path(sqlite3_vfs* vfs, const char* name, int size, char* out) {
  return real_of(vfs)->xFullPathname(real_of(vfs), name, size, out);
}
int vfs_randomness(sqlite3_vfs* vfs, int size, char* out) { return real_of(vfs)->xRandomness(real_of(vfs), size, out); }
int vfs_sleep(sqlite3_vfs* vfs, int microseconds) { return real_of(vfs)->xSleep(real_of(vfs), microseconds); }
int vfs_current_time(sqlite3_vfs* vfs, double* out) { return real_of(vfs)->xCurrentTime(real_of(vfs), out); }
int vfs_last_error(sqlite3_vfs* vfs, int size, char* out) {
  return real_of(vfs)->xGetLastError(real_of(vfs), size, out);
}
int vfs_current_time_int64(sqlite3_vfs* vfs, sqlite3_int64* out) {
  return real_of(vfs)->xCurrentTimeInt64(real_of(vfs), out);
}

}  // namespace

GatedSyncVfs::GatedSyncVfs() : real_(sqlite3_vfs_find(nullptr)) {
  // Version 2 brought xCurrentTimeInt64, which is forwarded below. Throwing here leaves nothing
  // registered.
  if (!real_ || real_->iVersion < 2) throw std::runtime_error("no default file system layer");
  vfs_.iVersion = 2;
  vfs_.szOsFile = static_cast<int>(sizeof(GatedFile)) + real_->szOsFile;
  vfs_.mxPathname = real_->mxPathname;
  vfs_.zName = "quarrowind-gated-sync";
  vfs_.pAppData = this;
  vfs_.xOpen = vfs_open;
  vfs_.xDelete = vfs_delete;
  vfs_.xAccess = vfs_access;
  vfs_.xFullPathname = vfs_full_path;
  vfs_.xRandomness = vfs_randomness;
  vfs_.xSleep = vfs_sleep;
  vfs_.xCurrentTime = vfs_current_time;
  vfs_.xGetLastError = vfs_last_error;
  vfs_.xCurrentTimeInt64 = vfs_current_time_int64;
  // SQLite keeps this pointer, so the object must stay at its address and outlive the connections
  // opened through it.
  sqlite3_vfs_register(&vfs_, 1);
}

GatedSyncVfs::~GatedSyncVfs() {
  // Releases threads still waiting in pass_gate(), but does not wait until they have left.
  open_gate();
  sqlite3_vfs_unregister(&vfs_);
  sqlite3_vfs_register(real_, 1);
}

// Stops only syncs that arrive later. Nobody waits for the gate to close, so no notification is
// needed.
void GatedSyncVfs::close_gate() {
  std::lock_guard lock(mutex_);
  closed_ = true;
}

void GatedSyncVfs::open_gate() {
  {
    std::lock_guard lock(mutex_);
    closed_ = false;
  }
  changed_.notify_all();
}

// Returns false if no sync was held before the patience ran out.
bool GatedSyncVfs::wait_for_held_sync(std::chrono::milliseconds patience) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, patience, [this] { return held_ > 0; });
}

void GatedSyncVfs::pass_gate() {
  std::unique_lock lock(mutex_);
  // With the gate open, the count rises and falls under one unbroken lock, so no waiter sees it.
  // With it closed, the wait below gives up the mutex and the raised count becomes visible.
  ++held_;
  changed_.notify_all();
  // If the gate closes again before a woken thread gets the mutex, that thread stays held.
  changed_.wait(lock, [this] { return !closed_; });
  --held_;
}

}  // namespace quarrowind::testing
