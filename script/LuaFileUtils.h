// The script file reader: finds a script along the search patterns, the
// persistent (downloaded, scrambled) copy first, then the packaged one.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qel {

class LuaFileUtils {
  public:
    // Where a script path lives. The persistent side answers with the file
    // to read (or nothing); the packaged side is the package reader asked
    // with isLua true.
    struct Resolver {
        std::function<std::optional<std::string>(const std::string& path)> persistentFile;
        std::function<bool(const std::string& path)> packagedExists;
        std::function<std::optional<std::string>(const std::string& path)> packagedRead;
    };
    // Tests and tools may point the reader elsewhere; an empty resolver
    // goes back to the default.
    static void SetResolver(Resolver r);
    // The persistent resource directory, then the package reader.
    static Resolver DefaultResolver();
    // The default resolver: files under the two directories (either may be empty).
    static Resolver DirectoryResolver(const std::string& persistentResDir, const std::string& packageDir);

    static std::optional<std::string> ReadFile(const std::string& fileName,
                                               const std::vector<std::string>& patterns);

    // Scrambling of downloaded scripts; its own inverse (docs/script-scrambling.md).
    static void Descramble(std::string& bytes, const std::array<uint8_t, 8>& key);
    // The build's key (QEL_LUA_SCRAMBLE_KEY, 16 hex digits).
    static const std::array<uint8_t, 8>& Key();
    static std::array<uint8_t, 8> ParseKey(const std::string& hex);
};

}  // namespace qel
