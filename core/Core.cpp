/*
 * Runs the application's start-up sequence, with the helpers it needs. Run wipes or migrates
 * persistent data first, then reloads the manifest and the resource index, reads the configuration
 * and records the device facts. The migration compares two resource catalogues by path and md5 and
 * removes the files whose entries differ. The loading-screen and music choices take their
 * preference keys from EngineConfig, so the configuration has to be read before they are made.
 * Preferences carry these choices and the migration flags from one start to the next.
 */
#include "core/Core.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdlib>
#include <unordered_map>

#include "core/ComponentSingleton.h"
#include "core/Const.h"
#include "core/CustomConf.h"
#include "core/EngineConfig.h"
#include "core/PlatformHooks.h"
#include "core/QELDef.h"
#include "core/StartupHooks.h"
#include "engine/console.h"
#include "engine/device.h"
#include "engine/json_parse.h"
#include "engine/player.h"
#include "engine/prefs.h"
#include "engine/render_settings.h"
#include "support/FileUtils.h"
#include "support/JsonNode.h"
#include "support/PersistFileUtils.h"
#include "support/QELLog.h"
#include "support/QELUtils.h"

namespace qel {

ENGINE_DEFINE_TYPE(Core, engine::MonoBehaviour)

namespace {

using engine::PlayerPrefs;

const char* PlatformName(Platform p) {
    switch (p) {
        case Platform::UNKNOWN:
            return "UNKNOWN";
        case Platform::WIN_EDITOR:
            return "WIN_EDITOR";
        case Platform::WIN_PLAYER:
            return "WIN_PLAYER";
        case Platform::OSX_EDITOR:
            return "OSX_EDITOR";
        case Platform::OSX_PLAYER:
            return "OSX_PLAYER";
        case Platform::ANDROID_WIN:
            return "ANDROID_WIN";
        case Platform::IOS_WIN:
            return "IOS_WIN";
        case Platform::ANDROID_OSX:
            return "ANDROID_OSX";
        case Platform::IOS_OSX:
            return "IOS_OSX";
        case Platform::ANDROID:
            return "ANDROID";
        case Platform::IOS:
            return "IOS";
        case Platform::LINUX_PLAYER:
            return "LINUX_PLAYER";
    }
    // Reached only by a value outside the enumerators. The switch has no default label, so a
    // compiler can warn when a new enumerator is left out.
    return "UNKNOWN";
}

// Run reports stages 2 to 5 in rising order, so the last stage logged shows how far a start got.
void Report(const char* desc, int32_t stage) {
    QELUtils::LogGameLoginEvent(desc, stage, engine::Application::version);
}

// Folds ASCII letters only, which is enough for hex digests: 'A' (65) plus 32 is 'a' (97). Other
// bytes must match exactly.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y) return false;
    }
    return true;
}

// A catalogue path names a file below the persistent resource directory:
// relative, without "." or ".." steps. Anything else is not touched.
bool IsSafeRelativePath(std::string_view p) {
    // A backslash is refused because Windows treats it as a separator, which the split at '/'
    // below would not see. A NUL is refused because C file functions would end the path there.
    if (p.empty() || p.front() == '/' || p.find('\\') != std::string_view::npos ||
        p.find('\0') != std::string_view::npos)
        return false;
    // Compares whole steps, not substrings: "a/../b" splits into "a", ".." and "b" and is refused,
    // while "a..b" is one step and passes. Empty steps, as in "a//b", are accepted.
    size_t start = 0;
    while (start <= p.size()) {
        size_t slash = p.find('/', start);
        std::string_view part =
            p.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (part == "." || part == "..") return false;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return true;
}

// Both deletion loops of the migration go through here, so a bad catalogue entry costs a warning
// and the loop carries on with the next one.
void RemovePersistent(const std::string& path) {
    if (!IsSafeRelativePath(path)) {
        QELLog::Warning("Core", "catalogue path [{0}] leaves the resource directory; not removed", path);
        return;
    }
    PersistFileUtils::Instance().RemoveFile(path);
}

// The "resources" array of a catalogue (or the root itself); null when the
// text does not hold one.
const rapidjson::Value* CatalogueArray(const rapidjson::Document& doc) {
    // Two layouts are accepted: an object with a "resources" array, or a bare array as the root.
    // If "resources" exists but is not an array the result is null, without falling back to the
    // root.
    const rapidjson::Value* node = JsonMember(doc, "resources");
    if (!node) node = &doc;
    return node->IsArray() ? node : nullptr;
}

// A missing member and one that is not a string both give an empty view. The view points into the
// document and must not outlive it.
std::string_view StringOf(const rapidjson::Value& v, const char* key) {
    const rapidjson::Value* m = JsonMember(v, key);
    return m && m->IsString() ? std::string_view(m->GetString(), m->GetStringLength()) : std::string_view();
}

// A missing or non-integer "force" counts as 0, which lets the entry into the lazy list of the
// migration.
int ForceOf(const rapidjson::Value& v) {
    const rapidjson::Value* m = JsonMember(v, "force");
    return m && m->IsInt() ? m->GetInt() : 0;
}

// path -> md5 of a catalogue; the first occurrence of a path wins.
using PathIndex = std::unordered_map<std::string_view, std::string_view>;

// A catalogue parsed in place: its strings point into `text`, which the
// caller keeps alive as long as the document.
struct Catalogue {
    // Must stay where it is and unchanged after the parse: moving a short std::string puts its
    // characters at a new address and would leave the document's strings dangling.
    std::string text;
    rapidjson::Document doc;
};

void ParseCatalogue(const std::string& name, Catalogue& out) {
    out.text = QELUtils::ReadFile(name);
    // The in-situ parser decodes strings inside the buffer itself, so the text no longer holds the
    // original JSON afterwards.
    if (!engine::ParseJsonLimitedInsitu(out.doc, out.text.data())) {
        QELLog::Warning("Core", "catalogue {0} does not parse; taken as empty", name);
        // An empty array instead of a half-built document lets CatalogueArray return a valid array
        // with no entries, so callers need no separate error path.
        out.doc.SetArray();
    }
}

}  // namespace

// The lookup asserts when the scene has no Core; code that may run without one should use
// ComponentSingleton<Core>::Find instead.
Core* Core::Instance() {
    return ComponentSingleton<Core>::Get();
}

// Stops this component's tasks before putting the settings back. The frame rate comes from Const,
// which scripts can write, so a changed value is what gets applied here.
void Core::Reset() {
    StopAllTasks();
    engine::Application::targetFrameRate = Const::FRAME_RATE;
    engine::Application::backgroundLoadingPriority = engine::ThreadPriority::Low;
    engine::Screen::sleepTimeout = engine::Screen::NeverSleep;
    engine::RenderSettings::fog = false;
    engine::RenderSettings::ambientMode = engine::AmbientMode::Flat;
    engine::RenderSettings::ambientSkyColor = engine::Color{0.6f, 0.6f, 0.6f, 1.0f};
    // Clears only the field; the stored preference stays, and GenLoadingID reads it back.
    // loadingMusicID is left as it is.
    loadingID = 0;
}

void Core::Run() {
    Report("Core.Run", 2);
    // These copies are taken before the possible DeleteAll below, so the later checks still see
    // the values from before the wipe.
    const std::string stored = PlayerPrefs::GetString("__version__", "");
    const std::string flag2022 = PlayerPrefs::GetString("__u2022flag__", "");
    const std::string amazon = PlayerPrefs::GetString("__amazonflag__", "");
    const std::string app = engine::Application::version;

    const std::string pkg = QELDef::PkgName();
    // One-time wipe for four of the package editions: it runs while "__amazonflag__" is empty, and
    // setting the flag keeps later starts from repeating it.
    if ((pkg == Const::PACKAGE_AZ || pkg == Const::PACKAGE_KR || pkg == Const::PACKAGE_TW_3RD ||
         pkg == Const::PACKAGE_EN_3RD) &&
        amazon.empty()) {
        PlayerPrefs::DeleteAll();
        // Has to follow DeleteAll, which would otherwise erase the flag and cause another wipe at
        // the next start.
        PlayerPrefs::SetString("__amazonflag__", app);
        PlayerPrefs::SetString("__u2022flag__", app);
        std::filesystem::remove_all(QELDef::DataResPathNoFileProtocol());
    }

    // An empty stored version means there is nothing to migrate from. Otherwise either an older
    // version or a missing "__u2022flag__" is enough: with the flag missing, the migration runs
    // even if the two versions are equal.
    if (!stored.empty() && (QELUtils::CompareVersion(stored, app) < 0 || flag2022.empty())) {
        QELLog::Warning("Core", "Run=======================:{0}, {1}, {2}", flag2022, stored, app);
        MigrateResources(app);
    }
    if (flag2022.empty()) PlayerPrefs::SetString("__u2022flag__", app);

    // Comes after the wipe and the migration, so the hooks work on the directory as those steps
    // left it.
    ReloadManifest();
    Report("Core.ReloadManifest", 3);
    StartupHooks::Run(StartupHooks::LoadResIndex);
    InitEngineConfig();
    Report("Core.InitEngineConfig", 4);
    // Must follow InitEngineConfig, because the prefix passed to the hook belongs to the
    // configuration. The hook is optional and is tested before the call.
    if (StartupHooks::MigrateLegacyLazyKeys)
        StartupHooks::MigrateLegacyLazyKeys(EngineConfig::Instance()->LAZY_DOWNLOAD_PREFIX);
    Platform platform = QELUtils::RunPlatform();
    QELLog::Info("Core", "Run App On Platform ID: {0} - {1}, Game Language: {2}, IsLoadAssetBundle: {3}",
                 static_cast<int32_t>(platform), PlatformName(platform), QELUtils::Lang(), "True");
    RecordDeviceInfo();
    Report("Core.RecordDeviceInfo", 5);
}

// Moves the device's catalogue aside as the old one, compares it with the new one, and removes
// files that were changed, added or dropped. For example, if the old md5 of a path is "AB" and the
// new one "ab", the file stays; if they are "ab" and "cd", it is removed and, with force 0, also
// listed as lazy.
void Core::MigrateResources(const std::string& app) {
    PersistFileUtils& files = PersistFileUtils::Instance();
    if (files.ExistFile(VERSION_JSON_FILE)) {
        // The copy is made before the removal, so a stop between the two steps still leaves one
        // catalogue on the device.
        files.CopyFile(VERSION_JSON_FILE, VERSION_JSON_FILE_OLD);
        files.RemoveFile(VERSION_JSON_FILE);
    }

    // Checked separately from version.json, so an old catalogue left by a migration that stopped
    // midway is still used.
    const bool hadOld = files.ExistFile(VERSION_JSON_FILE_OLD);
    Catalogue oldCat;
    const rapidjson::Value* oldArray = nullptr;
    if (hadOld) {
        ParseCatalogue(VERSION_JSON_FILE_OLD, oldCat);
        oldArray = CatalogueArray(oldCat.doc);
    }
    // Twice the entry count as initial buckets avoids rehashing while the index fills. Its keys
    // and values are views into oldCat, which therefore has to outlive it.
    PathIndex oldIndex(oldArray ? oldArray->Size() * 2 : 0);
    if (oldArray)
        for (auto& e : oldArray->GetArray()) oldIndex.emplace(StringOf(e, "path"), StringOf(e, "md5"));

    std::string lazy = "{\"version\":\"" + app + "\", \"files\":[";
    bool first = true;
    Catalogue newCat;
    // The persistent version.json was removed above, so this read cannot return the catalogue just
    // set aside as the old one.
    ParseCatalogue(VERSION_JSON_FILE, newCat);
    const rapidjson::Value* newArray = CatalogueArray(newCat.doc);
    PathIndex newIndex(newArray ? newArray->Size() * 2 : 0);
    if (newArray) {
        for (auto& e : newArray->GetArray()) {
            std::string_view path = StringOf(e, "path"), md5 = StringOf(e, "md5");
            if (path.empty()) continue;
            auto old = oldIndex.find(path);
            // Without an old catalogue the index is empty, so each path in the new catalogue
            // counts as changed and its persistent copy is removed.
            if (old == oldIndex.end() || !EqualsIgnoreCase(old->second, md5)) {
                // Only the listing depends on "force" and on an old catalogue; the removal below
                // happens either way.
                if (ForceOf(e) == 0 && hadOld) {
                    if (!first) lazy += ',';
                    first = false;
                    lazy += JsonQuoted(path);
                }
                RemovePersistent(std::string(path));
            }
            // Unchanged paths are recorded too, because the later pass removes each old path that
            // is absent from this index.
            newIndex.emplace(path, md5);
        }
    }
    lazy += "]}";

    // The list is written even when it has no entries; without an old catalogue no list is written
    // at all.
    if (hadOld) {
        files.WriteToFile("__lazy_del_infos_" + app + ".json", lazy);
        if (oldArray)
            for (auto& e : oldArray->GetArray()) {
                std::string_view path = StringOf(e, "path");
                if (!path.empty() && !newIndex.count(path)) RemovePersistent(std::string(path));
            }
    }

    // The old catalogue file can go now because its text is held in memory. Run reads the
    // configuration only after this, so it no longer finds the persistent config.json removed
    // here.
    for (const std::string& f :
         {DOWNLOAD_INFOS_FILE, DOWNLOAD_INFOS_FILE_WEB, CONFIG_JSON_FILE, VERSION_JSON_FILE_OLD})
        files.RemoveFile(f);
    files.RemoveBundleDirectory("src");
    files.RemoveBundleDirectory("__tmp__res__");

    PlayerPrefs::SetString("__tmp__res__version__", "");
    PlayerPrefs::SetInt("__IOS__FIRST__UPDATE__", 0);
    // With the version blank, Run skips the migration on later starts until a version is stored
    // again.
    PlayerPrefs::SetString("__version__", "");

    // Each database goes together with its journal, so a stale journal cannot be paired with a new
    // database of the same name.
    for (const char* db :
         {"download2020.db", "download2020.db-journal", "download_tmpres2020.db",
          "download_tmpres2020.db-journal", "download_tmpres2022.db", "download_tmpres2022.db-journal"})
        FileUtils::DeleteFile(db);
}

// The hook does the actual work; the same banner before and after it frames whatever it logs.
void Core::ReloadManifest() {
    const std::string banner =
        "=============================== RELOAD {0} MANIFEST ===============================";
    QELLog::Info("Core", banner, QELDef::GetBuildPlatformName());
    StartupHooks::Run(StartupHooks::ReloadManifest);
    QELLog::Info("Core", banner, QELDef::GetBuildPlatformName());
}

// Also serves ReloadConfig, so it can run several times in a session, and the Arabic setting is
// worked out again each time.
void Core::InitEngineConfig() {
    EngineConfig::Instance()->InitConfig(FileUtils::ReadResString(CONFIG_JSON_FILE));
    CustomConf::get()->ParseConf();
    // The default -1 marks a missing preference, and only then does the language decide. A stored
    // 0 gives false even when the language is Arabic.
    int arabic = PlayerPrefs::GetInt("is_arabic_model", -1);
    if (arabic == 1)
        Const::IS_ARABIC = true;
    else if (arabic == -1)
        Const::IS_ARABIC = QELUtils::isArabicLang();
    else
        Const::IS_ARABIC = false;
}

// Writes the device facts as one flat JSON object, logs it between two banners and keeps the same
// text in QELUtils::DeviceInfo.
void Core::RecordDeviceInfo() {
    const char* banner = "=============================== DEVICE INFO ===============================";
    engine::Console::Log(banner);
    const engine::SystemInfo& s = engine::SystemInfo::Get();
    rapidjson::StringBuffer buf;
    rapidjson::Writer<rapidjson::StringBuffer> w(buf);
    // Each helper writes a key followed at once by its value, the order the rapidjson Writer
    // requires inside an object.
    auto str = [&](const char* k, const std::string& v) {
        w.Key(k);
        w.String(v.c_str(), static_cast<rapidjson::SizeType>(v.size()));
    };
    auto num = [&](const char* k, double v) {
        w.Key(k);
        w.Double(v);
    };
    auto integer = [&](const char* k, int v) {
        w.Key(k);
        w.Int(v);
    };
    auto boolean = [&](const char* k, bool v) {
        w.Key(k);
        w.Bool(v);
    };
    w.StartObject();
    num("batteryLevel", s.batteryLevel);
    str("batteryStatus", s.batteryStatus);
    str("copyTextureSupport", s.copyTextureSupport);
    str("deviceModel", s.deviceModel);
    str("deviceName", s.deviceName);
    str("deviceType", s.deviceType);
    str("deviceUniqueIdentifier", s.deviceUniqueIdentifier);
    integer("graphicsDeviceID", s.graphicsDeviceID);
    str("graphicsDeviceName", s.graphicsDeviceName);
    str("graphicsDeviceType", s.graphicsDeviceType);
    str("graphicsDeviceVendor", s.graphicsDeviceVendor);
    integer("graphicsDeviceVendorID", s.graphicsDeviceVendorID);
    str("graphicsDeviceVersion", s.graphicsDeviceVersion);
    integer("graphicsMemorySize", s.graphicsMemorySize);
    boolean("graphicsMultiThreaded", s.graphicsMultiThreaded);
    integer("graphicsShaderLevel", s.graphicsShaderLevel);
    boolean("graphicsUVStartsAtTop", s.graphicsUVStartsAtTop);
    integer("maxCubemapSize", s.maxCubemapSize);
    integer("maxTextureSize", s.maxTextureSize);
    str("npotSupport", s.npotSupport);
    str("operatingSystem", s.operatingSystem);
    str("operatingSystemFamily", s.operatingSystemFamily);
    integer("processorCount", s.processorCount);
    integer("processorFrequency", s.processorFrequency);
    str("processorType", s.processorType);
    integer("supportedRenderTargetCount", s.supportedRenderTargetCount);
    boolean("supports2DArrayTextures", s.supports2DArrayTextures);
    boolean("supports3DRenderTextures", s.supports3DRenderTextures);
    boolean("supports3DTextures", s.supports3DTextures);
    boolean("supportsAccelerometer", s.supportsAccelerometer);
    boolean("supportsAsyncCompute", s.supportsAsyncCompute);
    boolean("supportsAudio", s.supportsAudio);
    boolean("supportsComputeShaders", s.supportsComputeShaders);
    boolean("supportsCubemapArrayTextures", s.supportsCubemapArrayTextures);
    boolean("supportsGyroscope", s.supportsGyroscope);
    boolean("supportsInstancing", s.supportsInstancing);
    boolean("supportsLocationService", s.supportsLocationService);
    boolean("supportsMotionVectors", s.supportsMotionVectors);
    // Written as an integer despite the flag-like name, as is supportsTextureWrapMirrorOnce below;
    // using boolean would change the type in the JSON.
    integer("supportsMultisampledTextures", s.supportsMultisampledTextures);
    boolean("supportsRawShadowDepthSampling", s.supportsRawShadowDepthSampling);
    boolean("supportsShadows", s.supportsShadows);
    boolean("supportsSparseTextures", s.supportsSparseTextures);
    integer("supportsTextureWrapMirrorOnce", s.supportsTextureWrapMirrorOnce);
    boolean("supportsVibration", s.supportsVibration);
    integer("systemMemorySize", s.systemMemorySize);
    str("unsupportedIdentifier", engine::SystemInfo::unsupportedIdentifier);
    boolean("usesReversedZBuffer", s.usesReversedZBuffer);
    integer("constantBufferOffsetAlignment", s.constantBufferOffsetAlignment);
    boolean("hasDynamicUniformArrayIndexingInFragmentShaders",
            s.hasDynamicUniformArrayIndexingInFragmentShaders);
    boolean("hasHiddenSurfaceRemovalOnGPU", s.hasHiddenSurfaceRemovalOnGPU);
    boolean("hasMipMaxLevel", s.hasMipMaxLevel);
    str("hdrDisplaySupportFlags", s.hdrDisplaySupportFlags);
    integer("maxComputeBufferInputsCompute", s.maxComputeBufferInputsCompute);
    integer("maxComputeBufferInputsDomain", s.maxComputeBufferInputsDomain);
    integer("maxComputeBufferInputsFragment", s.maxComputeBufferInputsFragment);
    integer("maxComputeBufferInputsGeometry", s.maxComputeBufferInputsGeometry);
    integer("maxComputeBufferInputsHull", s.maxComputeBufferInputsHull);
    integer("maxComputeBufferInputsVertex", s.maxComputeBufferInputsVertex);
    integer("maxComputeWorkGroupSize", s.maxComputeWorkGroupSize);
    integer("maxComputeWorkGroupSizeX", s.maxComputeWorkGroupSizeX);
    integer("maxComputeWorkGroupSizeY", s.maxComputeWorkGroupSizeY);
    integer("maxComputeWorkGroupSizeZ", s.maxComputeWorkGroupSizeZ);
    str("renderingThreadingMode", s.renderingThreadingMode);
    integer("supportedRandomWriteTargetCount", s.supportedRandomWriteTargetCount);
    boolean("supports32bitsIndexBuffer", s.supports32bitsIndexBuffer);
    boolean("supportsAsyncGPUReadback", s.supportsAsyncGPUReadback);
    boolean("supportsCompressed3DTextures", s.supportsCompressed3DTextures);
    boolean("supportsConservativeRaster", s.supportsConservativeRaster);
    boolean("supportsGeometryShaders", s.supportsGeometryShaders);
    boolean("supportsGpuRecorder", s.supportsGpuRecorder);
    boolean("supportsGraphicsFence", s.supportsGraphicsFence);
    boolean("supportsHardwareQuadTopology", s.supportsHardwareQuadTopology);
    boolean("supportsMipStreaming", s.supportsMipStreaming);
    boolean("supportsMultisampleAutoResolve", s.supportsMultisampleAutoResolve);
    boolean("supportsMultisampled2DArrayTextures", s.supportsMultisampled2DArrayTextures);
    boolean("supportsMultiview", s.supportsMultiview);
    boolean("supportsRayTracing", s.supportsRayTracing);
    boolean("supportsRenderTargetArrayIndexFromVertexShader",
            s.supportsRenderTargetArrayIndexFromVertexShader);
    boolean("supportsSeparatedRenderTargetsBlend", s.supportsSeparatedRenderTargetsBlend);
    boolean("supportsSetConstantBuffer", s.supportsSetConstantBuffer);
    boolean("supportsStoreAndResolveAction", s.supportsStoreAndResolveAction);
    boolean("supportsTessellationShaders", s.supportsTessellationShaders);
    boolean("usesLoadStoreActions", s.usesLoadStoreActions);
    // Derived by querying texture formats, not read from a SystemInfo field like its neighbours.
    boolean("supportsAstc", IsSupportASTC());
    integer("screenWidth", engine::Screen::width);
    integer("screenHeight", engine::Screen::height);
    num("screenDpi", engine::Screen::dpi);
    w.EndObject();
    std::string json(buf.GetString(), buf.GetSize());
    engine::Console::Log(json);
    engine::Console::Log(banner);
    QELUtils::DeviceInfo = json;
}

// Requires all six listed block sizes: a device that lacks only ASTC_10x10 gets false.
bool Core::IsSupportASTC() {
    const engine::SystemInfo& s = engine::SystemInfo::Get();
    for (const char* f : {"ASTC_4x4", "ASTC_5x5", "ASTC_6x6", "ASTC_8x8", "ASTC_10x10", "ASTC_12x12"})
        if (!s.SupportsTextureFormat(f)) return false;
    return true;
}

void Core::OnSilenceDownloaded() {
    PersistFileUtils& files = PersistFileUtils::Instance();
    // The copy must come first, since removing "__tmp__" earlier would lose the downloaded files.
    files.CopyDirectory("__tmp__", "");
    files.RemoveBundleDirectory("__tmp__");
}

// Gives the version from the engine configuration, not engine::Application::version, and an empty
// string when the configuration has none.
std::string Core::Version() {
    return EngineConfig::Instance()->Version.value_or(std::string());
}

// Reads the first four bytes of the md5 hex text as a little-endian number, so the same device ID
// gives the same value each time. A digest starting "78563412" yields 0x12345678, or 305419896.
// The result is negative when the fourth byte is 0x80 or more, so callers have to handle the sign.
int32_t Core::DeviceHash() {
    std::string hex = QELUtils::GetMd5Hash(PlatformHooks::Ask(PlatformHooks::DeviceID));
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<uint32_t>(std::strtoul(hex.substr(2 * i, 2).c_str(), nullptr, 16));
    return static_cast<int32_t>(v);
}

// Keeps a stored variant if it is still valid, otherwise derives one from the device, and stores
// the outcome so that the choice lasts across starts.
void Core::GenLoadingID() {
    EngineConfig* cfg = EngineConfig::Instance();
    loadingID = PlayerPrefs::GetInt(cfg->ABTEST_LOADING_PREFIX, -1);
    const auto& variants = cfg->ABTEST_LOADINGS;
    const int count = variants ? static_cast<int>(variants->size()) : 0;
    // The remainder is taken before abs, which keeps abs away from the lowest int32 value, whose
    // magnitude does not fit. With 3 variants and a hash of -7, the remainder is -1 and the
    // variant is 1.
    if (loadingID < 0) loadingID = count == 0 ? 0 : std::abs(DeviceHash() % count);
    // Covers a configuration whose variant list has shrunk: a stored 4 with 3 variants becomes 0.
    // An absent or empty list also gives 0.
    if (loadingID >= 0 && (!variants || loadingID > count - 1)) loadingID = 0;
    PlayerPrefs::SetInt(cfg->ABTEST_LOADING_PREFIX, loadingID);
}

int32_t Core::GetLoadingMusicID() {
    EngineConfig* cfg = EngineConfig::Instance();
    int32_t stored = PlayerPrefs::GetInt(cfg->ABTEST_LOADING_MUSIC_PREFIX, -1);
    // A stored choice wins over the device hash and is not compared with kMusic.
    if (stored >= 0) return loadingMusicID = stored;
    static constexpr int32_t kMusic[] = {1, 2};
    // The remainder is -1, 0 or 1, so abs gives index 0 or 1 and the music ID is 1 or 2.
    loadingMusicID = kMusic[std::abs(DeviceHash() % 2)];
    PlayerPrefs::SetInt(cfg->ABTEST_LOADING_MUSIC_PREFIX, loadingMusicID);
    return loadingMusicID;
}

// Found on demand and then kept. While there is no root, each call asks the hook again, so a UI
// created later is still picked up; without a hook the result is null.
engine::Component* Core::loadingUIRoot() {
    if (!loadingUIRoot_ && StartupHooks::FindUIRoot) loadingUIRoot_ = StartupHooks::FindUIRoot("LVexo");
    return loadingUIRoot_.get();
}

engine::Component* Core::loading3DUIRoot() {
    if (!loading3DUIRoot_ && StartupHooks::FindUIRoot) loading3DUIRoot_ = StartupHooks::FindUIRoot("LVexo3D");
    return loading3DUIRoot_.get();
}

}  // namespace qel
