// Operations shared by the framework and the scripts: the game-language
// decision, edition and platform tests, version comparison, MD5 digests,
// time texts, device tests and small scene-object helpers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/Platform.h"
#include "engine/assets/material.h"
#include "engine/math.h"
#include "engine/render/camera.h"
#include "engine/scene.h"

namespace qel {

// A version part that is not a number (CompareVersion). Derives from
// std::invalid_argument; what() names the part and both versions.
class VersionFormatError : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

class QELUtils {
  public:
    // ---- language (codes of two lower-case parts joined by "_") ----
    static std::string Lang();
    static std::string GetSettingLanguage();
    static std::string LangCode();
    static std::string TranslationLangCode();
    static bool SupportLang(const std::string& lang);
    static bool SupportDeviceLang();
    static bool isArabicLang();
    static bool IsJa();
    static bool IsKo();
    static std::string SdkLang();

    // ---- editions, platform, configuration ----
    static bool IsTWPkg();
    static bool IsENPkg();
    static bool IsKRPkg();
    static bool IsAZPkg();
    // The run platform, resolved once and kept in RunTime; the assertion
    // "Platform Not Support!" fails for an engine platform without one.
    static Platform RunPlatform();
    static std::string GetBundleIdentifier();
    static bool IsDebug();
    static bool IsTest();
    static std::string VersionCheckUrl();
    static std::string CDNUrl();
    static std::string AvatarUrl();
    static std::string DBPath();
    static bool Is32Bit() { return sizeof(void*) == 4; }
    static bool Is64Bit() { return sizeof(void*) == 8; }
    static int32_t AndroidOSVersion();
    static bool IsIphoneWithBangs() { return false; }
    static bool FileExistsWithDifferentCase(const std::string&) { return false; }
    static void MarktEditorDependencies() {}
    static constexpr int32_t MaxInt = 2147483647;
    static void ExitProgram();

    // ---- files and versions ----
    // The resource's bytes (persistent copy first, then the package); the
    // assertion "This File {0} Is Null!" fails when neither exists.
    static std::vector<uint8_t> ReadBytes(const std::string& fileName);
    static std::string ReadFile(const std::string& fileName);
    // "version.json", or "version_32.json" when the first is missing.
    static std::string ReadVersionFile();
    // Whether the resource's bundle (the URL in lower case + ".bytes") and
    // every bundle it depends on are local; false for an empty URL.
    static bool IsResourceInPackage(const std::string& relativeUrl);
    static bool IsResourceInPackage2(const std::string& relativeUrl) {
        return IsResourceInPackage(relativeUrl);
    }
    static std::string ReadSdcardFile(const std::string& path);
    static bool WriteSdcardFile(const std::string& path, const std::string& content);
    static bool DeleteSdcardFile(const std::string& path);
    // Splits at "." and compares the parts as integers from the left (an
    // empty part is 0); with equal common parts the longer one is greater.
    // Negative, 0 or positive. Throws VersionFormatError for a part that is
    // not a number.
    static int CompareVersion(const std::string& a, const std::string& b);

    // ---- digests and bytes (MD5 as 32 lower-case hexadecimal digits) ----
    static std::string CalcMD5(std::span<const uint8_t> data);
    static std::string CalcMD5(const std::vector<uint8_t>& data) {
        return CalcMD5(std::span<const uint8_t>(data));
    }
    // Of a file's content; a missing file raises filesystem_error.
    static std::string CalcMD5(const std::filesystem::path& path);
    static std::string GetMd5Hash(std::string_view input);
    static std::vector<uint8_t> Str2Byte(const std::string& str);

    // ---- time ----
    static int32_t TimeStamp();
    static std::string GetNowTicks();
    static std::string SecondsToTimeString(int64_t seconds);

    // ---- device ----
    static bool IsPad();
    static bool IsLowDevice();
    static void PrintMemoryInfo();

    // ---- start-up and scripts ----
    static bool IsFirstStart();
    static void LogGameLoginEvent(const std::string& desc, int32_t stageId, const std::string& appVersion);
    static void BigDataRecord(engine::GameObject* go, const std::string& type, const std::string& actType,
                              const std::string& other);
    // Device facts JSON written at start-up.
    static inline std::string DeviceInfo;

    // ---- scene objects (main thread) ----
    static engine::GameObject* CreateSceneObject(const std::string& name);
    static engine::GameObject* FindSceneObject(const std::string& tag);
    static void SetTransformParent(engine::Transform* child, engine::Transform* parent);
    static engine::GameObject* AddChild(engine::GameObject* parent, engine::GameObject* go);
    static engine::GameObject* FindChild(engine::GameObject* obj, const std::string& name);
    static engine::Transform* FindDeepChild(engine::Transform* target, const std::string& childName);
    static std::string GetFullPath(engine::GameObject* go);
    static void ActiveAll(engine::GameObject* root);
    // Thin constructors of rendering objects.
    static std::shared_ptr<engine::Material> CreateMaterialWithShader(
        const std::shared_ptr<engine::Shader>& shader);
    // A new scene object named `name`, tagged `tag`, carrying a camera.
    static engine::Camera* CreateCamera(const std::string& name, const std::string& tag);
    static std::shared_ptr<engine::Texture2D> CreateTexture2D(
        int width, int height, engine::TextureFormat format = engine::TextureFormat::RGBA32,
        bool mipMap = true, bool linear = false);
    static std::vector<engine::Color> CreateColorList(int capacity);
    static std::vector<engine::Vector2> CreateVector2List(int capacity);
    // Critically damped smoothing with this frame's delta time, no speed limit.
    static float SmoothDamp1(float cur, float tar, float& speed, float time);
    static engine::Vector3 SmoothDamp3(engine::Vector3 cur, engine::Vector3 tar, engine::Vector3& speed,
                                       float time);

  private:
    static inline int isFirstStart_ = 0;
    static inline bool _isLowDevice = false;
    static inline bool _isLowDeviceCached = false;
};

}  // namespace qel
