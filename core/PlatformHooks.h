// What the start-up sequence (AppEntry, Core) asks of the platform bridge,
// which sits above core/. wiring/LayerHooks.cpp fills these before main runs
// (plain function pointers, constant-initialised, for the same reason as
// support/ServiceHooks.h).
#pragma once

#include <string>
#include <utility>

#include "engine/scene.h"
#include "support/ServiceHooks.h"

namespace qel {

struct PlatformHooks {
    // Creates the child object "SdkInterface" of the root object with the
    // SDK bridge and the notification component.
    static inline void (*CreateSdkObject)(engine::GameObject& root) = nullptr;
    static inline void (*SdkInterfaceReset)() = nullptr;
    static inline void (*NotificationInterfaceReset)() = nullptr;
    static inline void (*SdkInterfaceRun)() = nullptr;
    static inline std::string (*DeviceID)() = nullptr;

    template <class R, class... P, class... A>
    static R Ask(R (*hook)(P...), A&&... args) {
        return ServiceHooks::Ask(hook, std::forward<A>(args)...);
    }
};

}  // namespace qel
