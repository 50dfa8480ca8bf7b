// What support's utilities ask of the layers above them: the engine
// configuration and the main-thread services of core/, and the SDK bridge
// of platform/. wiring/LayerHooks.cpp fills them before main runs. They are
// plain function pointers, constant-initialised, so no constructor can reset
// them after wiring has set them. Calling one that is not connected is an
// assertion failure (a program that does not link the wiring layer).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "support/Callback.h"
#include "support/Debuger.h"
#include "support/StringSet.h"

namespace qel {

struct ServiceHooks {
    // The engine configuration (core/EngineConfig).
    static inline std::string (*DefaultLang)() = nullptr;
    static inline const std::optional<StringSet>* (*ConfigLangs)() = nullptr;
    static inline const std::optional<std::unordered_map<std::string, std::string>>* (*ConfigSpecialLangs)() =
        nullptr;
    static inline bool (*ConfigDebug)() = nullptr;
    static inline bool (*ConfigTest)() = nullptr;
    static inline std::string (*ConfigVersionCheckUrl)() = nullptr;
    static inline std::string (*ConfigCdnUrl)() = nullptr;
    static inline std::string (*ConfigAvatarUrl)() = nullptr;

    // Main-thread hand-over (core/Scheduler), the thread ids and the
    // scripts' error routine (core/QELException).
    static inline void (*PerformOnMainThread)(Callback<void()> action) = nullptr;
    static inline int32_t (*CurrentThreadId)() = nullptr;
    static inline void (*ReportScriptError)(const std::string& message,
                                            const std::string& stackTrace) = nullptr;

    // The SDK bridge (platform/SdkInterface).
    static inline std::string (*SdkLang)() = nullptr;
    static inline std::string (*ReadSdcardFile)(const std::string& path) = nullptr;
    static inline bool (*WriteSdcardFile)(const std::string& path, const std::string& content) = nullptr;
    static inline bool (*DeleteSdcardFile)(const std::string& path) = nullptr;
    static inline int32_t (*AndroidOSVersion)() = nullptr;
    static inline bool (*IsAndroidPad)() = nullptr;
    static inline std::string (*GetSdkResult)(const std::string& method, const std::string& param) = nullptr;
    static inline void (*LogGameLoginEvent)(const std::string& info, int32_t stageId,
                                            const std::string& appVersion) = nullptr;

    // The resource system: whether the bundle of a relative resource URL
    // (lower case + ".bytes") and all it depends on are local.
    static inline bool (*IsResourceLocal)(const std::string& relativeUrl) = nullptr;

    // Calls a hook, failing an assertion when it is not connected.
    template <class R, class... P, class... A>
    static R Ask(R (*hook)(P...), A&&... args) {
        Debuger::Assert(hook != nullptr, "Service hook not connected");
        return hook(std::forward<A>(args)...);
    }
};

}  // namespace qel
