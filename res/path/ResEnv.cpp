#include "res/path/ResEnv.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "engine/device.h"

namespace qel::resenv {

namespace {
// Desktop layout: the platform name is "Windows" (any platform the engine
// does not name otherwise).
const std::string kPlatformDir = "Bundles/Windows/";

std::optional<std::string> ReadText(const std::filesystem::path& p) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(p, ec)) return std::nullopt;
    std::ifstream f(p, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    std::string s = std::move(ss).str();
    if (s.size() >= 3 && s.compare(0, 3, "\xEF\xBB\xBF") == 0) s.erase(0, 3);
    return s;
}

std::optional<std::set<std::string>>& AbDirsStore() {
    static std::optional<std::set<std::string>> dirs;
    return dirs;
}
}  // namespace

std::string DataResPathNoFileProtocol() { return engine::Application::persistentDataPath + "/" + kPlatformDir; }
std::string DataResPath() { return "file://" + DataResPathNoFileProtocol(); }
std::string AppResPathNoFileProtocol() { return engine::Application::streamingAssetsPath + "/" + kPlatformDir; }
std::string AppResPath() { return "file://" + AppResPathNoFileProtocol(); }
std::string RelativeResPath() { return kPlatformDir; }

bool IsFileInPackage(const std::string& fn, bool isLua) {
    std::error_code ec;
    auto root = std::filesystem::path(engine::Application::streamingAssetsPath);
    return std::filesystem::is_regular_file(isLua ? root / "src" / fn : root / fn, ec);
}

std::string ReadResString(const std::string& path) {
    if (auto s = ReadText(DataResPathNoFileProtocol() + path)) return *s;
    if (auto s = ReadText(AppResPathNoFileProtocol() + path)) return *s;
    return {};
}

bool DeleteRes(const std::string& path) {
    std::filesystem::path p = DataResPathNoFileProtocol() + path;
    if (!std::filesystem::exists(p)) return false;
    std::filesystem::remove(p);
    return true;
}

const std::set<std::string>* AbDirs() { return AbDirsStore() ? &*AbDirsStore() : nullptr; }
void SetAbDirs(std::optional<std::set<std::string>> dirs) { AbDirsStore() = std::move(dirs); }

bool Is32Bit() { return sizeof(void*) == 4; }

}  // namespace qel::resenv
