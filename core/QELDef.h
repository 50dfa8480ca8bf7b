// The paths every file access is addressed through: the packaged resources,
// their writable copy in the persistent data directory, the log and crash
// directories and the editor's build output. InitResSetting computes the
// package-dependent ones at start; the rest follow the engine's facts on
// every read.
#pragma once

#include <string>

class QELDef {
  public:
    static inline const std::string HotResDir = "BundleResources";
    static inline const std::string ProductDir = "Product";
    static inline const std::string ResBuildDir = "Product/Bundles";
    static inline const std::string ResBuildLZMADir = "Product/Bundles_LZMA";
    static inline const std::string ResDir = "Bundles";
    static inline const std::string ABExt = ".bytes";
    static inline const std::string LazyWebDownloadPrefix = "__lazy_web_download__";
    static inline const std::string LazyLz4DownloadPrefix = "__lazy_lz4_download__";
    static inline const std::string LazyLuaDownloadPrefix = "__lazy_lua_download__";
    static inline const std::string LuaDirectory = "Assets/src/";
    static inline const std::string AssetRootDirectory = "Assets/BundleResources/";
    static constexpr int FrameRate = 30;
    static inline const std::string LuaExt = ".lua";
    static inline const std::string LangFormat = "{0}.lang";
    static inline const std::string PrefLangKey = "Borgo.Lang";
    static inline const std::string LangUS = "en_us";
    static inline const std::string LangTW = "zh_tw";

    // Computes RelativeResPath, DataResPath and the three packaged paths.
    // Runs first at start; running it again recomputes the same values.
    static void InitResSetting();

    static std::string PkgName();
    static std::string AppPath();
    static std::string StrPath();
    // The persistent data directory, without a trailing "/".
    static std::string DataPath();
    // These three create their directory when it is missing, on every read.
    static std::string DatabasePath();
    static std::string LogPath();
    static std::string CrashPath();
    // The persistent resource directory.
    static std::string DataResPathNoFileProtocol();

    // Empty until InitResSetting ran.
    static std::string RelativeResPath();
    static std::string DataResPath();
    static std::string AppRawPath();
    static std::string AppResPath();
    static std::string AppResPathNoFileProtocol();

    static std::string EditorProductFullPath();
    static std::string EditorResFullPath();
    static std::string EditorRawFullPath();

    static bool IsArabic();
    static void SetIsArabic(bool on);

    static std::string GetFileProtocol();
    static std::string GetBuildPlatformName();
    static std::string GetDefaultLang();
    // The editor's active build target; there is no editor build, so "".
    static std::string GetEditorActiveBuildTarget();
};
