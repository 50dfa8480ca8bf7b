/*
 * Reads script text for the Lua state. ReadFile turns a script name and the search patterns into
 * paths and asks a resolver for each: the persistent copy is descrambled and test-compiled before
 * it is accepted, and the packaged copy is returned as read. The resolver is shared state under a
 * mutex, set by SetResolver or built afresh from DefaultResolver for a read when none is set.
 */
#include "script/LuaFileUtils.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include <lua.hpp>

#include "core/QELDef.h"
#include "engine/read_file.h"
#include "qel_build_settings.h"
#include "support/ApkUtils.h"
#include "support/QELLog.h"

namespace qel {

namespace {
// Guards g_resolver and g_resolverSet, which must change together.
std::mutex g_mutex;
LuaFileUtils::Resolver g_resolver;
bool g_resolverSet = false;

// The compiler's message when `bytes` is not a loadable chunk, else empty.
// Compiles in a small state of its own, kept for the thread's life and not
// closed at its exit: for the main thread that would run inside the process's
// exit handlers, where closing a state that compiled many chunks crashed once
// under the fuzzer; the process gives its memory back anyway.
std::string CompileError(const std::string& bytes, const std::string& name) {
    thread_local lua_State* L = luaL_newstate();
    // Without a state nothing can be checked, and the empty result lets the script count as
    // loadable.
    if (!L) return {};
    // The leading "@" is Lua's mark for a chunk that comes from a file, so its messages name the
    // path. Loading only compiles the chunk; none of the script runs here.
    std::string chunk = "@" + name;
    int st = luaL_loadbuffer(L, bytes.data(), bytes.size(), chunk.c_str());
    std::string err;
    if (st != 0) {
        const char* m = lua_tostring(L, -1);
        err = m ? m : "cannot load";
    }
    // Drops the compiled chunk or the message, so the reused state starts the next check with an
    // empty stack. The message has been copied into err by then, since its pointer is not valid
    // once popped.
    lua_settop(L, 0);
    return err;
}

std::optional<std::string> ReadWhole(const std::filesystem::path& p) {
    engine::Result<std::string> whole = engine::ReadWholeFile(p);
    if (!whole) return std::nullopt;
    return std::move(whole).value();
}
}  // namespace

void LuaFileUtils::SetResolver(Resolver r) {
    std::lock_guard lock(g_mutex);
    // Must come before the move, which empties r. A resolver holding only packagedRead counts as
    // empty, because ReadFile does not read a packaged file without packagedExists.
    g_resolverSet = static_cast<bool>(r.persistentFile) || static_cast<bool>(r.packagedExists);
    g_resolver = std::move(r);
}

LuaFileUtils::Resolver LuaFileUtils::DefaultResolver() {
    // The empty package directory leaves both packaged functions unset, and the next lines fill
    // them with the package reader.
    Resolver r = DirectoryResolver(QELDef::DataResPathNoFileProtocol(), "");
    r.packagedExists = [](const std::string& path) { return ApkUtils::IsFileExist(path, true); };
    r.packagedRead = [](const std::string& path) -> std::optional<std::string> {
        qel::Bytes b = ApkUtils::GetFileContent(path, true);
        return std::string(reinterpret_cast<const char*>(b.data()), b.size());
    };
    return r;
}

LuaFileUtils::Resolver LuaFileUtils::DirectoryResolver(const std::string& persistentResDir,
                                                       const std::string& packageDir) {
    Resolver r;
    // An empty directory leaves its functions unset, and ReadFile then skips that side.
    if (!persistentResDir.empty())
        r.persistentFile = [persistentResDir](const std::string& path) -> std::optional<std::string> {
            std::filesystem::path p = std::filesystem::path(persistentResDir) / path;
            if (std::filesystem::is_regular_file(p)) return p.string();
            return std::nullopt;
        };
    if (!packageDir.empty()) {
        r.packagedExists = [packageDir](const std::string& path) {
            return std::filesystem::is_regular_file(std::filesystem::path(packageDir) / path);
        };
        r.packagedRead = [packageDir](const std::string& path) {
            return ReadWhole(std::filesystem::path(packageDir) / path);
        };
    }
    return r;
}

std::optional<std::string> LuaFileUtils::ReadFile(const std::string& fileName,
                                                  const std::vector<std::string>& patterns) {
    std::string name = fileName;
    // Patterns supply the extension, so "main.lua" and "main" both become "main", which
    // "src/?.lua" turns into "src/main.lua".
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".lua") == 0) name.resize(name.size() - 4);
    Resolver r;
    {
        // Copies the resolver so that the lock is not held during file reads and compiling, and a
        // SetResolver call meanwhile does not disturb this read.
        std::lock_guard lock(g_mutex);
        r = g_resolverSet ? g_resolver : DefaultResolver();
    }
    for (const std::string& pattern : patterns) {
        std::string path = pattern;
        // Resumes after the inserted name, so a '?' inside the name is not replaced again, which
        // would never end. A pattern may hold several '?'.
        for (size_t at = path.find('?'); at != std::string::npos; at = path.find('?', at + name.size()))
            path.replace(at, 1, name);
        // Keeps a persistent copy that failed to compile until the packaged side of the same
        // pattern has been tried.
        std::optional<std::string> broken;
        if (r.persistentFile) {
            if (auto file = r.persistentFile(path)) {
                auto bytes = ReadWhole(*file);
                if (!bytes) continue;
                // Descrambling has to come before the compile check, which would otherwise see
                // scrambled text.
                Descramble(*bytes, Key());
                // A damaged download must not shadow the good packaged script.
                std::string err = CompileError(*bytes, path);
                if (err.empty()) return bytes;
                QELLog::Error("LuaFileUtils", "Downloaded script [{0}] does not load: {1}", path, err);
                broken = std::move(bytes);
            }
        }
        if (r.packagedExists && r.packagedRead && r.packagedExists(path)) {
            if (auto bytes = r.packagedRead(path)) {
                if (broken) QELLog::Warning("LuaFileUtils", "Using the packaged script [{0}].", path);
                return bytes;
            }
        }
        // Ends the search here: later patterns are not tried once a damaged copy was found without
        // a packaged one to replace it.
        if (broken) return broken;  // its load error then reaches the caller
    }
    QELLog::Error("LuaFileUtils", "Can't find lua file [{0}].", name);
    return std::nullopt;
}

void LuaFileUtils::Descramble(std::string& bytes, const std::array<uint8_t, 8>& key) {
    // The first six bytes stay as they are, so anything shorter than seven has nothing to change.
    if (bytes.size() < 7) return;
    // The key starts at byte 6 and repeats every eight bytes: bytes 6 and 14 both use key[0], byte
    // 13 uses key[7]. XOR with the same key restores the input.
    for (size_t i = 6; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(static_cast<uint8_t>(bytes[i]) ^ key[(i - 6) % 8]);
}

std::array<uint8_t, 8> LuaFileUtils::ParseKey(const std::string& hex) {
    if (hex.size() != 16) throw std::invalid_argument("scramble key must be 16 hex digits");
    std::array<uint8_t, 8> k{};
    // Two digits make one byte, in reading order: "0102030405060708" gives 1, 2, 3 and so on up to
    // 8. A pair that does not start as a number makes stoul throw.
    for (size_t i = 0; i < 8; ++i) k[i] = static_cast<uint8_t>(std::stoul(hex.substr(i * 2, 2), nullptr, 16));
    return k;
}

const std::array<uint8_t, 8>& LuaFileUtils::Key() {
    // Parsed once, at the first call. If ParseKey throws, the static stays uninitialised and the
    // next call tries again.
    static const std::array<uint8_t, 8> k = ParseKey(QEL_LUA_SCRAMBLE_KEY);
    return k;
}

}  // namespace qel
