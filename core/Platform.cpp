/*
 * Translates the engine's platform kinds into the framework's stable numbers. Only the five kinds
 * with a case have a counterpart; the others, the editor kinds included, come out as UNKNOWN.
 */
#include "core/Platform.h"

namespace qel {

Platform PlatformOf(engine::RuntimePlatform p) {
    using engine::RuntimePlatform;
    switch (p) {
        case RuntimePlatform::OSXPlayer:
            return Platform::OSX_PLAYER;
        case RuntimePlatform::WindowsPlayer:
            return Platform::WIN_PLAYER;
        case RuntimePlatform::IPhonePlayer:
            return Platform::IOS;
        case RuntimePlatform::Android:
            return Platform::ANDROID;
        case RuntimePlatform::LinuxPlayer:
            return Platform::LINUX_PLAYER;
        default:
            return Platform::UNKNOWN;
    }
}

}  // namespace qel
