/*
 * Keeps typed preferences as rows of one SQLite table, reached through a single process-wide
 * connection. Public calls take the store's mutex first, and those that read or change rows then
 * make sure a database is open, falling back to an in-memory one. Setters and getters funnel
 * through two templates that share prepared statements and differ only in how the value is bound
 * or extracted. Opening a directory replaces the current connection, so values written to the
 * in-memory store beforehand are not carried over.
 */
#include "engine/prefs.h"

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "engine/console.h"

namespace engine {

namespace {

// Typed values: an int stored under a key reads back as the int default
// when asked for as a string, as the engine's own store does.
enum Kind { kString = 0, kInt = 1, kFloat = 2 };

// The one connection with its prepared statements. The methods here do not lock, so the caller
// must already hold the mutex; it is not recursive, and locking it again on the same thread would
// deadlock.
struct Store {
    std::mutex mutex;
    sqlite3* db = nullptr;
    std::string path;
    sqlite3_stmt* get = nullptr;
    sqlite3_stmt* put = nullptr;
    sqlite3_stmt* del = nullptr;

    // Accepts the three result codes that mean success and throws for others. The text comes from
    // the connection's latest error, so no unrelated SQLite call may come between the failure and
    // this check.
    void Check(int rc, const char* what) {
        if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
            throw std::runtime_error(std::string("PlayerPrefs ") + what + ": " + sqlite3_errmsg(db));
    }

    void OpenAt(const std::string& file) {
        CloseDb();
        int rc = sqlite3_open_v2(file.c_str(), &db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
        // SQLite can hand back a handle even when opening fails. The message is copied out before
        // the close that frees it, and the null pointer lets a later call try again.
        if (rc != SQLITE_OK) {
            std::string err = db ? sqlite3_errmsg(db) : "out of memory";
            sqlite3_close(db);
            db = nullptr;
            throw std::runtime_error("PlayerPrefs open " + file + ": " + err);
        }
        path = file;
        // Waits up to 5000 ms for a lock held by another connection before reporting busy; set
        // first so that the statements below benefit too.
        sqlite3_busy_timeout(db, 5000);
        Exec("PRAGMA journal_mode=WAL");
        // In write-ahead mode this syncs the log at each commit, so a returned write also survives
        // a power loss.
        Exec("PRAGMA synchronous=FULL");
        // The value column has no declared type, so SQLite keeps blobs, integers and reals as
        // bound instead of converting them.
        Exec(
            "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, value)");
        Check(sqlite3_prepare_v2(db, "SELECT kind, value FROM prefs WHERE key = ?1", -1, &get, nullptr),
              "prepare");
        Check(sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO prefs (key, kind, value) VALUES (?1, ?2, ?3)",
                                 -1, &put, nullptr),
              "prepare");
        Check(sqlite3_prepare_v2(db, "DELETE FROM prefs WHERE key = ?1", -1, &del, nullptr), "prepare");
    }

    void OpenMemory() { OpenAt(":memory:"); }

    void CloseDb() {
        if (!db) return;
        // Statements go before the connection, because sqlite3_close refuses to close while any
        // are unfinalized. Finalizing a null statement does nothing.
        sqlite3_finalize(get);
        sqlite3_finalize(put);
        sqlite3_finalize(del);
        get = put = del = nullptr;
        sqlite3_close(db);
        db = nullptr;
    }

    void Exec(const char* sql) {
        char* err = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            std::string msg = err ? err : "?";
            sqlite3_free(err);
            throw std::runtime_error(std::string("PlayerPrefs: ") + msg);
        }
    }

    void Ensure() {
        if (!db) OpenMemory();
    }
};

Store& S() {
    static Store s;
    return s;
}

// Writes one row, replacing any earlier value of the key whatever its kind. The callback binds
// parameter 3 only and runs under the lock, so it must not call back into PlayerPrefs.
template <class Bind>
void Put(const std::string& key, Kind kind, Bind&& bind) {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    s.Ensure();
    // Binding to a statement that is still mid-step is refused, hence the reset first.
    sqlite3_reset(s.put);
    sqlite3_bind_text(s.put, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(s.put, 2, kind);
    bind(s.put);
    int rc = sqlite3_step(s.put);
    // Reset before the check, so a throw still leaves the statement ready for the next write.
    sqlite3_reset(s.put);
    s.Check(rc, "write");
}

// Calls fn(stmt) when the key holds a value of `kind`; returns whether it did.
template <class Fn>
bool Read(const std::string& key, Kind kind, Fn&& fn) {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    s.Ensure();
    sqlite3_reset(s.get);
    sqlite3_bind_text(s.get, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    bool found = false;
    // A kind mismatch counts as not found: after SetInt("a", 3), GetString("a", "x") gives "x".
    if (sqlite3_step(s.get) == SQLITE_ROW && sqlite3_column_int(s.get, 0) == kind) {
        fn(s.get);
        found = true;
    }
    // Ends the read, which would otherwise hold its snapshot and keep checkpoints from completing.
    sqlite3_reset(s.get);
    return found;
}

}  // namespace

void PlayerPrefs::SetString(const std::string& key, const std::string& value) {
    Put(key, kString, [&](sqlite3_stmt* st) {
        // Bound as a blob, so embedded zero bytes and text that is not valid UTF-8 come back
        // unchanged.
        sqlite3_bind_blob(st, 3, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    });
}

std::string PlayerPrefs::GetString(const std::string& key, const std::string& def) {
    std::string out = def;
    Read(key, kString, [&](sqlite3_stmt* st) {
        auto* p = static_cast<const char*>(sqlite3_column_blob(st, 1));
        // SQLite returns a null pointer for a zero-length blob; a stored empty string thus reads
        // back empty, not as the default.
        out.assign(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st, 1)));
    });
    return out;
}

void PlayerPrefs::SetInt(const std::string& key, int value) {
    Put(key, kInt, [&](sqlite3_stmt* st) { sqlite3_bind_int(st, 3, value); });
}

int PlayerPrefs::GetInt(const std::string& key, int def) {
    int out = def;
    Read(key, kInt, [&](sqlite3_stmt* st) { out = sqlite3_column_int(st, 1); });
    return out;
}

void PlayerPrefs::SetFloat(const std::string& key, float value) {
    Put(key, kFloat, [&](sqlite3_stmt* st) { sqlite3_bind_double(st, 3, value); });
}

float PlayerPrefs::GetFloat(const std::string& key, float def) {
    float out = def;
    Read(key, kFloat, [&](sqlite3_stmt* st) { out = static_cast<float>(sqlite3_column_double(st, 1)); });
    return out;
}

// Looks at the key alone, so it can be true while a getter of another kind still returns its
// default.
bool PlayerPrefs::HasKey(const std::string& key) {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    s.Ensure();
    sqlite3_reset(s.get);
    sqlite3_bind_text(s.get, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    bool found = sqlite3_step(s.get) == SQLITE_ROW;
    sqlite3_reset(s.get);
    return found;
}

void PlayerPrefs::DeleteKey(const std::string& key) {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    s.Ensure();
    sqlite3_reset(s.del);
    sqlite3_bind_text(s.del, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    int rc = sqlite3_step(s.del);
    sqlite3_reset(s.del);
    s.Check(rc, "delete");
}

void PlayerPrefs::DeleteAll() {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    s.Ensure();
    s.Exec("DELETE FROM prefs");
}

void PlayerPrefs::Save() {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    // With no open database there is nothing to checkpoint, and none is created for it.
    if (!s.db) return;
    // A passive checkpoint does not wait for readers or writers; frames it cannot move stay in the
    // log and remain readable.
    sqlite3_wal_checkpoint_v2(s.db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

void PlayerPrefs::Open(const std::string& directory) {
    // Done before the lock and before the old store closes, so a directory that cannot be created
    // throws and leaves the current store in use.
    std::filesystem::create_directories(directory);
    auto& s = S();
    std::lock_guard lock(s.mutex);
    s.OpenAt((std::filesystem::path(directory) / "prefs.sqlite").string());
}

// A later read or write starts again with an empty in-memory store.
void PlayerPrefs::Close() {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    s.CloseDb();
    s.path.clear();
}

// Empty before first use and after Close; ":memory:" once the fallback store has been opened.
std::string PlayerPrefs::FilePath() {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    return s.path;
}

}  // namespace engine
