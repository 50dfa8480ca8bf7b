/*
 * Derives resource, log and crash paths from the engine's application facts. InitResSetting works
 * out the package-dependent paths and publishes them together under a lock, and the getters made
 * by QEL_SETTING copy them out under the same lock. The other paths are built anew on each call
 * and need no earlier InitResSetting.
 */
#include "core/QELDef.h"

#include <atomic>
#include <filesystem>
#include <mutex>

#include "engine/device.h"

namespace fs = std::filesystem;
using engine::Application;
using engine::RuntimePlatform;

namespace {

// The values InitResSetting computes. Read from worker threads too, while a
// restart may recompute them on the main thread.
struct ResSetting {
    std::string relativeResPath, dataResPath, appRawPath, appResPath, appResPathNoFileProtocol;
};
std::mutex g_settingLock;
ResSetting g_setting;
std::atomic<bool> g_isArabic{false};

// An existing directory is fine; a failure to create one throws std::filesystem::filesystem_error.
std::string WithDirectory(std::string dir) {
    fs::create_directories(dir);
    return dir;
}

std::string Absolute(const std::string& rel) {
    // Resolved against the current working directory; "." and ".." are removed from the text
    // alone, so the path need not exist.
    return fs::absolute(rel).lexically_normal().string();
}

}  // namespace

void QELDef::InitResSetting() {
    // Filled without the lock, which then covers only the final move; readers see either the old
    // set or the new one, not a mixture.
    ResSetting s;
    const std::string platformName = GetBuildPlatformName();
    const std::string resTail = ResDir + "/" + platformName + "/";
    s.relativeResPath = resTail;
    s.dataResPath = GetFileProtocol() + DataResPathNoFileProtocol();
    switch (Application::platform) {
        case RuntimePlatform::OSXEditor:
        case RuntimePlatform::WindowsEditor:
            // In the editor raw files come from the product directory and bundles from the build
            // output, so the two don't share a root as they do in a package.
            s.appRawPath = EditorRawFullPath() + "/";
            s.appResPath = GetFileProtocol() + EditorResFullPath() + "/" + platformName + "/";
            s.appResPathNoFileProtocol = EditorResFullPath() + "/" + platformName + "/";
            break;
        case RuntimePlatform::OSXPlayer:
        case RuntimePlatform::WindowsPlayer:
        case RuntimePlatform::IPhonePlayer:
        case RuntimePlatform::LinuxPlayer: {
            const std::string packaged = StrPath();
            s.appRawPath = packaged + "/";
            s.appResPath = GetFileProtocol() + packaged + "/" + resTail;
            s.appResPathNoFileProtocol = packaged + "/" + resTail;
            break;
        }
        case RuntimePlatform::Android: {
            const std::string& apk = Application::dataPath;
            s.appRawPath = apk + "!/assets" + "/";
            s.appResPath = "jar:" + GetFileProtocol() + apk + "!/assets/" + resTail;
            s.appResPathNoFileProtocol = apk + "!/assets/" + resTail;
            break;
        }
        // The relative and data paths were set before the switch and stay valid here; the three
        // packaged ones remain empty.
        default:
            break;  // no packaged files on other kinds
    }
    std::lock_guard lock(g_settingLock);
    g_setting = std::move(s);
}

std::string QELDef::PkgName() {
    return Application::identifier;
}
std::string QELDef::AppPath() {
    return Application::dataPath;
}
std::string QELDef::StrPath() {
    return Application::streamingAssetsPath;
}
std::string QELDef::DataPath() {
    // Trailing slashes are cut because callers add their own "/"; the size test keeps a lone "/"
    // from becoming empty.
    std::string d = Application::persistentDataPath;
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    return d;
}
std::string QELDef::DatabasePath() {
    return WithDirectory(DataPath() + "/");
}
std::string QELDef::LogPath() {
    return WithDirectory(DataPath() + "/logs/");
}
std::string QELDef::DataResPathNoFileProtocol() {
    return DataPath() + "/" + ResDir + "/" + GetBuildPlatformName() + "/";
}
std::string QELDef::CrashPath() {
    // Lies inside the persistent resource directory, so clearing that directory removes the crash
    // files too.
    return WithDirectory(DataResPathNoFileProtocol() + "__crash__/");
}

// Returns a copy, since a reference would outlive the lock and could be read while InitResSetting
// replaces the string.
#define QEL_SETTING(Name, field)             \
    std::string QELDef::Name() {             \
        std::lock_guard lock(g_settingLock); \
        return g_setting.field;              \
    }
QEL_SETTING(RelativeResPath, relativeResPath)
QEL_SETTING(DataResPath, dataResPath)
QEL_SETTING(AppRawPath, appRawPath)
QEL_SETTING(AppResPath, appResPath)
QEL_SETTING(AppResPathNoFileProtocol, appResPathNoFileProtocol)
#undef QEL_SETTING

std::string QELDef::EditorProductFullPath() {
    return Absolute(ProductDir);
}
std::string QELDef::EditorResFullPath() {
    return Absolute(ResBuildDir);
}
std::string QELDef::EditorRawFullPath() {
    return Absolute(ProductDir);
}

bool QELDef::IsArabic() {
    return g_isArabic.load();
}
void QELDef::SetIsArabic(bool on) {
    g_isArabic.store(on);
}

std::string QELDef::GetFileProtocol() {
    switch (Application::platform) {
        case RuntimePlatform::WindowsEditor:
        case RuntimePlatform::WindowsPlayer:
            return "file:///";
        default:
            return "file://";
    }
}

// The name becomes a directory in the resource paths, so it must match the folder the bundles are
// built into. The editor kinds fall to "Windows".
std::string QELDef::GetBuildPlatformName() {
    switch (Application::platform) {
        case RuntimePlatform::OSXPlayer:
            return "OSX";
        case RuntimePlatform::IPhonePlayer:
            return "iOS";
        case RuntimePlatform::Android:
            return "Android";
        case RuntimePlatform::LinuxPlayer:
            return "Linux";
        default:
            return "Windows";
    }
}

std::string QELDef::GetDefaultLang() {
    return "zh_tw";
}
std::string QELDef::GetEditorActiveBuildTarget() {
    return "";
}
