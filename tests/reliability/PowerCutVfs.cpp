/*
 * Wraps the process's default SQLite file system so a test can stop the machine at a chosen
 * operation and later rebuild the files as a disk would hold them after the power came back. Each
 * File carries the real file in the bytes right after it, and every method forwards to it. Writes
 * and truncations on tracked files first save the bytes they are about to replace into that path's
 * Track, a sync drops the Track, and stopped() counts these calls and sets the cut. All shared
 * data lives in one State under one mutex. install() must run before the first open, and every
 * file must be closed before restore() replays the saved bytes through plain POSIX calls.
 */
#include "PowerCutVfs.h"

#include <QRandomGenerator>

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace power_cut {

namespace {

// What a tracked file held before the writes that are not synced yet.
struct Undo
{
    // Where old_bytes go back; for a truncation, the size it cut the file to.
    sqlite3_int64 offset;
    std::string old_bytes;
};

// Exists only while a file has changes not yet synced; x_sync and v_delete erase it.
struct Track
{
    bool dirty = false;               // written since its last sync
    sqlite3_int64 durable_size = 0;   // its size at the last sync
    std::vector<Undo> undo;           // in the order the writes came
};

// The newest write on any tracked file, replaced by each write and cleared when its file is synced
// or deleted; restore() tears only this one.
struct LastWrite
{
    std::string path;
    sqlite3_int64 offset = 0;
    std::string bytes;
};

struct State
{
    std::mutex mutex;
    sqlite3_vfs* real = nullptr;
    std::map<std::string, Track> tracks;
    LastWrite last;
    qint64 operations = 0;
    // 0 means no cut is armed; with 5, the fifth counted operation fails and sets cut.
    qint64 armed_at = 0;
    bool cut = false;
    int open_files = 0;
};

State& state()
{
    // A function-local static is built on first use, so the layer needs no other start-up order.
    static State s;
    return s;
}

// SQLite hands over szOsFile raw bytes for this, so base must stay the first member for the casts
// between sqlite3_file* and File* to hold.
struct File
{
    sqlite3_file base;
    sqlite3_file* real;
    // Built by placement new in v_open and destroyed by hand in x_close, because SQLite never runs
    // constructors on this memory.
    std::string path; // empty: not tracked (temporary files)
};

sqlite3_file* real_of(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

sqlite3_int64 real_size(sqlite3_file* real)
{
    sqlite3_int64 size = 0;
    real->pMethods->xFileSize(real, &size);
    return size;
}

// Counts an operation on a tracked file; true when the machine is (now) off.
bool stopped(State& s)
{
    // Once cut, every later call fails without being counted.
    if (s.cut)
        return true;
    ++s.operations;
    // Uses >= so an arm at a number already passed cuts at the very next operation.
    if (s.armed_at > 0 && s.operations >= s.armed_at) {
        s.cut = true;
        return true;
    }
    return false;
}

Track& dirty_track(State& s, const std::string& path, sqlite3_file* real)
{
    Track& t = s.tracks[path];
    // The size is taken only at the first change after a sync, so it stays the synced size: a file
    // synced at 4096 bytes and grown to 8192 still restores to 4096.
    if (!t.dirty) {
        t.dirty = true;
        t.durable_size = real_size(real);
    }
    return t;
}

// The bytes of [offset, end) that exist in the file now.
std::string read_existing(sqlite3_file* real, sqlite3_int64 offset, sqlite3_int64 end)
{
    const sqlite3_int64 size = real_size(real);
    // Clipping keeps only bytes that exist now: with a 1000-byte file, a 200-byte write at 900
    // saves 100 bytes, and a write at 1200 saves none, so restore skips it and the final
    // truncation removes the growth.
    if (end > size)
        end = size;
    if (end <= offset)
        return {};
    std::string bytes(size_t(end - offset), '\0');
    real->pMethods->xRead(real, bytes.data(), int(bytes.size()), offset);
    return bytes;
}

int x_close(sqlite3_file* f)
{
    File* file = reinterpret_cast<File*>(f);
    const int rc = file->real->pMethods ? file->real->pMethods->xClose(file->real) : SQLITE_OK;
    {
        std::lock_guard lock(state().mutex);
        // restore() refuses to run until this count is back to zero.
        --state().open_files;
    }
    // Pairs with the placement new in v_open.
    file->path.~basic_string();
    return rc;
}

int x_read(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset)
{
    return real_of(f)->pMethods->xRead(real_of(f), buffer, amount, offset);
}

int x_write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset)
{
    File* file = reinterpret_cast<File*>(f);
    // Untracked files pass straight through and are never counted.
    if (!file->path.empty()) {
        State& s = state();
        std::lock_guard lock(s.mutex);
        if (stopped(s))
            return SQLITE_IOERR_WRITE;
        Track& t = dirty_track(s, file->path, file->real);
        // The old bytes must be read before the real write replaces them.
        t.undo.push_back({offset, read_existing(file->real, offset, offset + amount)});
        s.last = {file->path, offset, std::string(static_cast<const char*>(data), size_t(amount))};
    }
    // The lock is already released here, so the real write runs outside it.
    return file->real->pMethods->xWrite(file->real, data, amount, offset);
}

int x_truncate(sqlite3_file* f, sqlite3_int64 size)
{
    File* file = reinterpret_cast<File*>(f);
    if (!file->path.empty()) {
        State& s = state();
        std::lock_guard lock(s.mutex);
        if (stopped(s))
            return SQLITE_IOERR_TRUNCATE;
        Track& t = dirty_track(s, file->path, file->real);
        // Saves everything from the new size to the current end, to be written back at `size`.
        t.undo.push_back({size, read_existing(file->real, size, real_size(file->real))});
    }
    return file->real->pMethods->xTruncate(file->real, size);
}

int x_sync(sqlite3_file* f, int flags)
{
    File* file = reinterpret_cast<File*>(f);
    if (file->path.empty())
        return file->real->pMethods->xSync(file->real, flags);
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (stopped(s))
        return SQLITE_IOERR_FSYNC;
    // The layer keeps the durable image itself: the disk's own flush adds
    // nothing to the test but time.
    s.tracks.erase(file->path);
    if (s.last.path == file->path)
        s.last = {};
    return SQLITE_OK;
}

int x_file_size(sqlite3_file* f, sqlite3_int64* size) { return real_of(f)->pMethods->xFileSize(real_of(f), size); }
int x_lock(sqlite3_file* f, int level) { return real_of(f)->pMethods->xLock(real_of(f), level); }
int x_unlock(sqlite3_file* f, int level) { return real_of(f)->pMethods->xUnlock(real_of(f), level); }
int x_check_reserved(sqlite3_file* f, int* out) { return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out); }
int x_file_control(sqlite3_file* f, int op, void* arg) { return real_of(f)->pMethods->xFileControl(real_of(f), op, arg); }
int x_sector_size(sqlite3_file* f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); }
int x_device_characteristics(sqlite3_file* f) { return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f)); }
int x_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out)
{
    return real_of(f)->pMethods->xShmMap(real_of(f), region, size, extend, out);
}
int x_shm_lock(sqlite3_file* f, int offset, int n, int flags) { return real_of(f)->pMethods->xShmLock(real_of(f), offset, n, flags); }
void x_shm_barrier(sqlite3_file* f) { real_of(f)->pMethods->xShmBarrier(real_of(f)); }
int x_shm_unmap(sqlite3_file* f, int remove) { return real_of(f)->pMethods->xShmUnmap(real_of(f), remove); }
int x_fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out)
{
    return real_of(f)->pMethods->xFetch(real_of(f), offset, amount, out);
}
int x_unfetch(sqlite3_file* f, sqlite3_int64 offset, void* p) { return real_of(f)->pMethods->xUnfetch(real_of(f), offset, p); }

const sqlite3_io_methods kMethods = {3,
                                     x_close,
                                     x_read,
                                     x_write,
                                     x_truncate,
                                     x_sync,
                                     x_file_size,
                                     x_lock,
                                     x_unlock,
                                     x_check_reserved,
                                     x_file_control,
                                     x_sector_size,
                                     x_device_characteristics,
                                     x_shm_map,
                                     x_shm_lock,
                                     x_shm_barrier,
                                     x_shm_unmap,
                                     x_fetch,
                                     x_unfetch};

int v_open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags)
{
    State& s = state();
    File* file = reinterpret_cast<File*>(f);
    file->base.pMethods = nullptr;
    // Only named main databases, journals, write-ahead logs and super-journals are tracked;
    // anything else gets an empty path.
    const bool durable_kind = name && (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL
                                                | SQLITE_OPEN_SUPER_JOURNAL));
    bool existed = true;
    if (durable_kind) {
        std::lock_guard lock(s.mutex);
        if (s.cut)
            return SQLITE_CANTOPEN;
        // Checked before the real open, which may create the file.
        existed = ::access(name, F_OK) == 0;
    }
    // The real file lives just past File, in the extra szOsFile bytes that install() reserved.
    file->real = reinterpret_cast<sqlite3_file*>(file + 1);
    std::memset(file->real, 0, size_t(s.real->szOsFile));
    const int rc = s.real->xOpen(s.real, name, file->real, flags, out_flags);
    if (rc != SQLITE_OK)
        return rc;
    // The path is built only after the real open succeeded; on failure base.pMethods stays null,
    // so x_close is not called on an unbuilt string.
    new (&file->path) std::string(durable_kind ? name : "");
    file->base.pMethods = &kMethods;
    std::lock_guard lock(s.mutex);
    ++s.open_files;
    // Marked dirty with size 0 so that, if it is never synced, restore() truncates it to empty.
    if (durable_kind && !existed) {
        // A file never synced is empty after a cut.
        Track& t = s.tracks[name];
        t.dirty = true;
        t.durable_size = 0;
    }
    (void)vfs;
    return SQLITE_OK;
}

int v_delete(sqlite3_vfs*, const char* name, int sync_dir)
{
    State& s = state();
    {
        std::lock_guard lock(s.mutex);
        // Deletions are counted and fail after a cut; a deletion that goes through is treated as
        // durable, so its Track is dropped and restore() leaves the file gone.
        if (stopped(s))
            return SQLITE_IOERR_DELETE;
        s.tracks.erase(name);
        if (s.last.path == name)
            s.last = {};
    }
    return s.real->xDelete(s.real, name, sync_dir);
}

int v_access(sqlite3_vfs*, const char* name, int flags, int* out) { return state().real->xAccess(state().real, name, flags, out); }
int v_full_pathname(sqlite3_vfs*, const char* name, int n, char* out)
{
    return state().real->xFullPathname(state().real, name, n, out);
}
void* v_dl_open(sqlite3_vfs*, const char* name) { return state().real->xDlOpen(state().real, name); }
void v_dl_error(sqlite3_vfs*, int n, char* out) { state().real->xDlError(state().real, n, out); }
void (*v_dl_sym(sqlite3_vfs*, void* h, const char* sym))(void) { return state().real->xDlSym(state().real, h, sym); }
void v_dl_close(sqlite3_vfs*, void* h) { state().real->xDlClose(state().real, h); }
int v_randomness(sqlite3_vfs*, int n, char* out) { return state().real->xRandomness(state().real, n, out); }
int v_sleep(sqlite3_vfs*, int us) { return state().real->xSleep(state().real, us); }
int v_current_time(sqlite3_vfs*, double* out) { return state().real->xCurrentTime(state().real, out); }
int v_last_error(sqlite3_vfs*, int n, char* out) { return state().real->xGetLastError(state().real, n, out); }
int v_current_time64(sqlite3_vfs*, sqlite3_int64* out) { return state().real->xCurrentTimeInt64(state().real, out); }

sqlite3_vfs g_vfs;

} // namespace

void install()
{
    State& s = state();
    if (s.real)
        return;
    // The current default becomes the layer below; a non-null real also makes a second install()
    // return early.
    s.real = sqlite3_vfs_find(nullptr);
    g_vfs = sqlite3_vfs{};
    g_vfs.iVersion = 2;
    // Each open file needs room for a File plus the real layer's own structure.
    g_vfs.szOsFile = int(sizeof(File)) + s.real->szOsFile;
    g_vfs.mxPathname = s.real->mxPathname;
    g_vfs.zName = "power_cut";
    g_vfs.xOpen = v_open;
    g_vfs.xDelete = v_delete;
    g_vfs.xAccess = v_access;
    g_vfs.xFullPathname = v_full_pathname;
    g_vfs.xDlOpen = v_dl_open;
    g_vfs.xDlError = v_dl_error;
    g_vfs.xDlSym = v_dl_sym;
    g_vfs.xDlClose = v_dl_close;
    g_vfs.xRandomness = v_randomness;
    g_vfs.xSleep = v_sleep;
    g_vfs.xCurrentTime = v_current_time;
    g_vfs.xGetLastError = v_last_error;
    g_vfs.xCurrentTimeInt64 = v_current_time64;
    // The 1 makes this the default for every later connection that names no file system.
    sqlite3_vfs_register(&g_vfs, 1);
}

void forget_unsynced()
{
    std::lock_guard lock(state().mutex);
    state().tracks.clear();
    state().last = {};
}

qint64 operations()
{
    std::lock_guard lock(state().mutex);
    return state().operations;
}

void arm(qint64 at)
{
    std::lock_guard lock(state().mutex);
    state().armed_at = at;
}

void cut_now()
{
    std::lock_guard lock(state().mutex);
    state().cut = true;
}

bool is_cut()
{
    std::lock_guard lock(state().mutex);
    return state().cut;
}

int open_files()
{
    std::lock_guard lock(state().mutex);
    return state().open_files;
}

bool restore(QRandomGenerator& random, bool tear, QString* why)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    // Open handles could still hold or rewrite data, so nothing is put back while any remain.
    if (s.open_files != 0) {
        *why = QStringLiteral("%1 files are still open").arg(s.open_files);
        return false;
    }
    for (auto& [path, t] : s.tracks) {
        if (!t.dirty)
            continue;
        // Plain POSIX calls go around the layer, which is still registered.
        const int fd = ::open(path.c_str(), O_RDWR);
        if (fd < 0)
            continue; // deleted meanwhile by someone else: nothing to put back
        bool ok = true;
        // Replaying newest first lets the oldest saved bytes win where writes overlap: write A
        // over original O saves O, write B over A saves A, so A goes back and then O.
        for (auto u = t.undo.rbegin(); u != t.undo.rend(); ++u)
            ok = ok && (u->old_bytes.empty()
                        || ::pwrite(fd, u->old_bytes.data(), u->old_bytes.size(), off_t(u->offset)) == ssize_t(u->old_bytes.size()));
        // Cuts away whatever grew past the synced size.
        ok = ok && ::ftruncate(fd, off_t(t.durable_size)) == 0;
        // The last write caught by the cut: some of its sectors made it.
        if (ok && tear && s.last.path == path) {
            const size_t sector = 512;
            for (size_t at = 0; at < s.last.bytes.size(); at += sector)
                if (random.bounded(2) == 1) {
                    // The last sector of a write not a multiple of 512 is shorter.
                    const size_t n = std::min(sector, s.last.bytes.size() - at);
                    ok = ok && ::pwrite(fd, s.last.bytes.data() + at, n, off_t(s.last.offset + sqlite3_int64(at))) == ssize_t(n);
                }
        }
        ::close(fd);
        if (!ok) {
            *why = QStringLiteral("could not put back ") + QString::fromStdString(path);
            return false;
        }
    }
    // Clears the cut and disarms it, but keeps the operation count, so later arms must count on
    // from operations().
    s.tracks.clear();
    s.last = {};
    s.cut = false;
    s.armed_at = 0;
    return true;
}

} // namespace power_cut
