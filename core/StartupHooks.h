// The start-up steps that belong to singletons and screens of other
// subsystems. Their owners connect them (one assignment each); a step that
// is not connected is skipped, except the splash and the Korean notice,
// which then keep their timing with a plain keyed wait. The order in which
// the steps run is fixed in one place, the lists in AppEntry.cpp.
#pragma once

#include <functional>
#include <string>

#include "engine/scene.h"

namespace qel {

struct StartupHooks {
    using Step = std::function<void()>;
    using AddComponent = std::function<void(engine::GameObject& root)>;
    using WithContinuation = std::function<void(std::function<void()> continuation)>;

    // Creation: components added to the root object in the creation order.
    static inline AddComponent AddResModule, AddResourceLoader, AddLuaManager, AddCrashReporter;

    // Reset order (AppEntry::Reset).
    static inline Step ResModuleReset, ResourceLoaderReset;
    static inline Step ReleaseLoadingWindow, ReleaseLoadingAlertWindow, ReleaseAutoRepairWindow;
    // Run order (AppEntry::Run).
    static inline Step ResModuleRun, ObtainResourceLoader;

    // Screens: the splash and the Korean notice call their continuation
    // (after one frame, resp. three seconds) and are released afterwards.
    static inline WithContinuation StartSplash, StartKoInform;
    static inline Step ReleaseSplash, ReleaseKoInform;
    static inline std::function<void(const std::string& lang)> SetupFontNames;
    static inline Step ShowLoadingWindow;  // obtains (creates and shows) the loading window
    static inline Step CloseAllWindows;
    static inline Step LuaManagerReset, LuaManagerRun;
    static inline Step ToggleFpsLabel;  // shows or hides the frame-rate label (AppEntry::ShowFps)

    // Core.Run: the bundle manifest, the resource catalogue and its lazy keys.
    static inline Step ReloadManifest, LoadResIndex;
    static inline std::function<void(const std::string& prefix)> MigrateLegacyLazyKeys;
    // The UI root of the scene object with the given tag ("LVexo", "LVexo3D").
    static inline std::function<engine::Component*(const std::string& tag)> FindUIRoot;

    // Observer of every step name as it runs (diagnostics and tests).
    static inline std::function<void(const std::string& step)> OnStep;

    static void Run(const Step& step) {
        if (step) step();
    }
};

}  // namespace qel
