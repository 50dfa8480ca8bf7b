/*
 * Derives bundle and asset names from paths and screens relative paths by string work alone,
 * without touching the disk. BundleNameOf and ResNameOf both cut at the last separator, so they
 * agree on where a file name begins. Neither calls IsSafeResPath; screening a path is left to the
 * caller.
 */
#include "res/path/ResPath.h"

#include <cstring>
#include <filesystem>

namespace qel {

namespace {
// The separators a path may use on any of the platforms the game runs on.
constexpr bool IsSep(char c) {
    return c == '/' || c == static_cast<char>(std::filesystem::path::preferred_separator);
}
size_t LastSep(const std::string& s, size_t end) {
    // Looks below end only; the test comes before the decrement, so the unsigned index stops
    // cleanly at 0.
    for (size_t i = end; i-- > 0;)
        if (IsSep(s[i])) return i;
    return std::string::npos;
}
}  // namespace

std::string ToLowerInvariant(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string BundleNameOf(const std::string& url, const std::set<std::string>* abDirs, bool isAB) {
    if (isAB) return url;
    std::string bundle = url;
    size_t sep = LastSep(url, url.size());
    size_t nameLen = sep == std::string::npos ? url.size() : url.size() - sep - 1;
    // True only when a separator has at least one character before it, so sep is valid in the
    // substr below. With "ui" in abDirs, "ui/Main/a.png" gives "ui/main.bytes", while "ui/a.png"
    // has no second separator and gives "ui/a.png.bytes".
    if (abDirs && url.size() >= nameLen + 2) {
        std::string dir = url.substr(0, sep);
        size_t dsep = LastSep(dir, dir.size());
        if (dsep != std::string::npos) {
            // First piece of the directory's own directory part.
            size_t end = 0;
            while (end < dsep && !IsSep(dir[end])) ++end;
            if (abDirs->count(dir.substr(0, end))) bundle = dir;
        }
    }
    return ToLowerInvariant(bundle) + ".bytes";
}

std::string ResNameOf(const std::string& url) {
    size_t sep = LastSep(url, url.size());
    std::string name = sep == std::string::npos ? url : url.substr(sep + 1);
    // Cuts at the last dot only: "ui/Main.Panel.prefab" becomes "main.panel".
    if (size_t dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
    return ToLowerInvariant(name);
}

bool IsSafeResPath(std::string_view path) {
    if (path.empty()) return false;
    if (path.front() == '/' || path.front() == '\\') return false;
    if (path.size() >= 2 && path[1] == ':') return false;  // drive letter
    if (std::memchr(path.data(), '\0', path.size())) return false;
    // Only a path with ".." in it can have a ".." segment.
    if (path.find("..") == std::string_view::npos) return true;
    size_t start = 0;
    // Runs one step past the end so that the last segment is tested too, as in "a/..".
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] == '\0') return false;
        if (i == path.size() || path[i] == '/' || path[i] == '\\') {
            if (path.substr(start, i - start) == "..") return false;
            start = i + 1;
        }
    }
    return true;
}

}  // namespace qel
