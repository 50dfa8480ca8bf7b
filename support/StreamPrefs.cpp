/*
 * Holds typed preferences in one process-wide Store and moves them between memory and a file in
 * one piece. Load binds a path, parses the file and swaps in the new map only after parsing
 * succeeded; getters and setters then touch memory alone, and Save serialises the entries and
 * replaces the file. Get and SetObject hold the type and value rules that the thin accessors
 * share. A path must have been bound by Load before Save can write.
 */
#include "support/StreamPrefs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <unordered_map>

#include "engine/console.h"
#include "support/Debuger.h"
#include "support/FileIO.h"

namespace fs = std::filesystem;

namespace {

// The map in insertion order with an index by key, as the dictionary keeps
// its pairs (and writes them) in the order they were added.
struct Store {
    std::vector<qel::PrefEntry> entries;
    // Position of each key in `entries`; every change to the order there has to be mirrored here.
    std::unordered_map<std::string, size_t> index;
    std::string path;

    // The pointer goes into `entries`, so it is good only until the next Put, Erase or Replace.
    const qel::PrefValue* Find(const std::string& key) const {
        auto it = index.find(key);
        return it == index.end() ? nullptr : &entries[it->second].value;
    }
    // An existing key keeps its place and only its value changes. With a, b, c stored, putting d
    // records position 3, the size before the append, while putting b overwrites position 1.
    void Put(const std::string& key, qel::PrefValue v) {
        auto [it, fresh] = index.emplace(key, entries.size());
        if (fresh)
            entries.push_back({key, std::move(v)});
        else
            entries[it->second].value = std::move(v);
    }
    void Erase(const std::string& key) {
        auto it = index.find(key);
        if (it == index.end()) return;
        // Copied out first, because erasing the index node invalidates `it`.
        const size_t at = it->second;
        index.erase(it);
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(at));
        // Entries behind the gap moved down by one: after b is removed from a, b, c, the index of
        // c goes from 2 to 1.
        for (size_t i = at; i < entries.size(); ++i) index[entries[i].key] = i;
    }
    void Replace(std::vector<qel::PrefEntry> fresh) {
        entries = std::move(fresh);
        index.clear();
        for (size_t i = 0; i < entries.size(); ++i) index.emplace(entries[i].key, i);
    }
};

// Built on first use, so it does not depend on the order in which static objects are initialised.
Store& S() {
    static Store store;
    return store;
}

// Looks for exactly the alternative T, without numeric conversion: an int32_t 5 asked for as
// int64_t fails the assertion instead of returning 5. `getter` serves only the message.
template <class T>
T Get(const char* getter, const std::string& key, T defaultValue) {
    const qel::PrefValue* v = S().Find(key);
    if (!v) return defaultValue;
    if (const T* p = std::get_if<T>(v)) return *p;
    qel::Debuger::Assert(false, "StreamPrefs.{0}: \"{1}\" holds {2}, not {3}", getter, key,
                         qel::KindName(qel::KindOf(*v)), qel::KindName(qel::KindOf(qel::PrefValue(T{}))));
    return defaultValue;
}

// Reads errno, so callers must restore it if a cleanup call came between the failure and this one.
[[noreturn]] void ThrowErrno(const std::string& what, const fs::path& p) {
    throw fs::filesystem_error(what, p, std::error_code(errno, std::generic_category()));
}

// Writes `bytes` to `target` through "<target>.tmp": flushed to the disk
// before it replaces the old file, and the directory entry made durable.
void ReplaceFile(const fs::path& target, const std::vector<uint8_t>& bytes) {
    // Placed beside the target, so the rename stays within one directory. O_TRUNC below discards
    // what an interrupted save may have left under this name.
    const fs::path tmp = target.string() + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) ThrowErrno("StreamPrefs: cannot create", tmp);
    if (int err = qel::fileio::WriteFully(fd, bytes.data(), bytes.size())) {
        ::close(fd);
        // close may have overwritten errno, so the write's own error is put back for the
        // exception.
        errno = err;
        ThrowErrno("StreamPrefs: cannot write", tmp);
    }
    // Must come before the rename; otherwise a power loss could leave the target's name on a file
    // whose data never reached the disk.
    if (::fsync(fd) != 0) {
        int err = errno;
        ::close(fd);
        errno = err;
        ThrowErrno("StreamPrefs: cannot flush", tmp);
    }
    if (::close(fd) != 0) ThrowErrno("StreamPrefs: cannot close", tmp);
    fs::rename(tmp, target);
    // A bare file name has no parent path, so the current directory is synced instead.
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Best effort: the new file is already in place here, so a directory that cannot be opened or
    // synced raises no error.
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

void LoadFailed(const std::string& path, const std::string& reason) {
    engine::Console::LogError("=====Load StreamPrefs Fail!(" + path + ")===== " + reason);
}

}  // namespace

bool StreamPrefs::Load(const std::string& path, bool reload) {
    Store& s = S();
    if (path == s.path && !reload) return false;
    // Bound before reading, so after a failed load a Save writes the map still in memory to this
    // new path.
    s.path = path;
    try {
        std::error_code ec;
        if (!fs::exists(path, ec)) {
            // A missing file returns false silently; other failures, such as a parent directory
            // without access, are logged too.
            if (ec && ec != std::errc::no_such_file_or_directory) {
                LoadFailed(path, ec.message());
            }
            return false;
        }
        // Tested separately because opening a directory as a stream can succeed on Linux and fail
        // only at the read.
        if (fs::is_directory(path)) {
            LoadFailed(path, "the path is a directory");
            return false;
        }
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            LoadFailed(path, "cannot open the file");
            return false;
        }
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) {
            LoadFailed(path, "cannot read the file");
            return false;
        }
        // Parsed into a separate result, so a malformed file leaves the store untouched.
        auto entries = qel::nrbf::ReadDictionary(data);
        if (!entries) {
            LoadFailed(path, entries.error().message);
            return false;
        }
        s.Replace(std::move(entries).value());
        return true;
    } catch (const std::exception& e) {
        // Reached, for example, when is_directory throws; Load turns standard exceptions into a
        // logged false.
        LoadFailed(path, e.what());
        return false;
    }
}

void StreamPrefs::Save() {
    Store& s = S();
    if (s.path.empty()) {
        engine::Console::LogError("=====Save StreamPrefs Fail!(Empty path)=====");
        return;
    }
    // Serialised before the disk is touched, so an exception here leaves the old file as it was.
    std::vector<uint8_t> bytes = qel::nrbf::WriteDictionary(s.entries);
    const fs::path target(s.path);
    if (target.has_parent_path()) fs::create_directories(target.parent_path());
    ReplaceFile(target, bytes);
    engine::Console::Log("=====Save StreamPrefs=====");
}

// Returns copies, so the caller may delete or add keys while walking the list.
std::vector<std::string> StreamPrefs::Keys() {
    std::vector<std::string> keys;
    keys.reserve(S().entries.size());
    for (const auto& e : S().entries) keys.push_back(e.key);
    return keys;
}

bool StreamPrefs::HasKey(const std::string& key) {
    return S().Find(key) != nullptr;
}
void StreamPrefs::DeleteKey(const std::string& key) {
    S().Erase(key);
}
// The bound path survives, so a following Save writes an empty map there.
void StreamPrefs::DeleteAll() {
    S().Replace({});
}
const std::string& StreamPrefs::path() {
    return S().path;
}

// Here and in the getters below, the type of `d` selects T, so changing a parameter type changes
// which stored kind is accepted.
bool StreamPrefs::GetBool(const std::string& key, bool d) {
    return Get("GetBool", key, d);
}
uint8_t StreamPrefs::GetByte(const std::string& key, uint8_t d) {
    return Get("GetByte", key, d);
}
int8_t StreamPrefs::GetSByte(const std::string& key, int8_t d) {
    return Get("GetSByte", key, d);
}
char16_t StreamPrefs::GetChar(const std::string& key, char16_t d) {
    return Get("GetChar", key, d);
}
int16_t StreamPrefs::GetInt16(const std::string& key, int16_t d) {
    return Get("GetInt16", key, d);
}
uint16_t StreamPrefs::GetUInt16(const std::string& key, uint16_t d) {
    return Get("GetUInt16", key, d);
}
int32_t StreamPrefs::GetInt32(const std::string& key, int32_t d) {
    return Get("GetInt32", key, d);
}
uint32_t StreamPrefs::GetUInt32(const std::string& key, uint32_t d) {
    return Get("GetUInt32", key, d);
}
int64_t StreamPrefs::GetInt64(const std::string& key, int64_t d) {
    return Get("GetInt64", key, d);
}
uint64_t StreamPrefs::GetUInt64(const std::string& key, uint64_t d) {
    return Get("GetUInt64", key, d);
}
float StreamPrefs::GetFloat(const std::string& key, float d) {
    return Get("GetFloat", key, d);
}
double StreamPrefs::GetDouble(const std::string& key, double d) {
    return Get("GetDouble", key, d);
}
qel::Decimal StreamPrefs::GetDecimal(const std::string& key, qel::Decimal d) {
    return Get("GetDecimal", key, d);
}

std::string StreamPrefs::GetString(const std::string& key, std::string d) {
    const Value* v = S().Find(key);
    // A stored null is its own alternative and would fail the assertion in Get, so it is answered
    // first; `d` applies only to an absent key.
    if (v && std::holds_alternative<std::monostate>(*v)) return {};
    return Get("GetString", key, std::move(d));
}

StreamPrefs::Bytes StreamPrefs::GetBytes(const std::string& key, Bytes d) {
    const Value* v = S().Find(key);
    // Returns nullptr rather than `d`, because the key is present and holds null.
    if (v && std::holds_alternative<std::monostate>(*v)) return nullptr;
    return Get("GetBytes", key, std::move(d));
}

StreamPrefs::Value StreamPrefs::GetObject(const std::string& key, Value d) {
    const Value* v = S().Find(key);
    return v ? *v : d;
}

// Here and in the setters below, the argument's type becomes the stored kind, whatever the key
// held before. After SetInt32 and then SetInt64 on one key, GetInt32 fails its assertion.
void StreamPrefs::SetBool(const std::string& key, bool v) {
    S().Put(key, v);
}
void StreamPrefs::SetByte(const std::string& key, uint8_t v) {
    S().Put(key, v);
}
void StreamPrefs::SetSByte(const std::string& key, int8_t v) {
    S().Put(key, v);
}
// Goes through SetObject for its surrogate check.
void StreamPrefs::SetChar(const std::string& key, char16_t v) {
    SetObject(key, v);
}
void StreamPrefs::SetInt16(const std::string& key, int16_t v) {
    S().Put(key, v);
}
void StreamPrefs::SetUInt16(const std::string& key, uint16_t v) {
    S().Put(key, v);
}
void StreamPrefs::SetInt32(const std::string& key, int32_t v) {
    S().Put(key, v);
}
void StreamPrefs::SetUInt32(const std::string& key, uint32_t v) {
    S().Put(key, v);
}
void StreamPrefs::SetInt64(const std::string& key, int64_t v) {
    S().Put(key, v);
}
void StreamPrefs::SetUInt64(const std::string& key, uint64_t v) {
    S().Put(key, v);
}
void StreamPrefs::SetFloat(const std::string& key, float v) {
    S().Put(key, v);
}
void StreamPrefs::SetDouble(const std::string& key, double v) {
    S().Put(key, v);
}
void StreamPrefs::SetDecimal(const std::string& key, const qel::Decimal& v) {
    S().Put(key, v);
}
void StreamPrefs::SetString(const std::string& key, const std::string& v) {
    S().Put(key, v);
}
// Goes through SetObject, which turns a null array into the stored null.
void StreamPrefs::SetBytes(const std::string& key, Bytes v) {
    SetObject(key, std::move(v));
}

void StreamPrefs::SetObject(const std::string& key, Value v) {
    // Checked before Put, so a rejected character leaves the key's earlier value in place: 0x0041
    // passes, 0xD83D throws.
    if (const char16_t* c = std::get_if<char16_t>(&v); c && *c >= 0xD800 && *c <= 0xDFFF)
        throw std::invalid_argument("StreamPrefs: a lone surrogate character cannot be stored");
    // A null array is the null reference, as in the file.
    if (const Bytes* b = std::get_if<Bytes>(&v); b && !*b) v = std::monostate{};
    S().Put(key, std::move(v));
}
