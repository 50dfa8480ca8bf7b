#include "core/AppEntry.h"

#include "core/QELDef.h"
#include "engine/console.h"
#include "engine/device.h"
#include "support/Debuger.h"
#include "support/QELLog.h"

namespace qel {

ENGINE_DEFINE_TYPE(AppEntry, engine::MonoBehaviour)

AppEntry* AppEntry::Instance() {
    if (!instance_) instance_ = engine::GameObject::FindObjectOfType<AppEntry>(true);
    Debuger::Assert(instance_.get() != nullptr, "AppEntry Is Null");
    return instance_.get();
}

void AppEntry::Start() {
    engine::Console::Log("Start Game");
    // TODO(start-up): QELException::SetMainThread() once it exists.
    engine::Screen::fullScreen = false;
    ShowFps = false;
    QELDef::InitResSetting();
    QELLog::SetIsLogFile(true);
    // TODO(start-up): add Core, Director, ResModule, ResourceLoader, Session,
    // Scheduler, LuaManager and the crash-report component, then the
    // "SdkInterface" child with SdkInterface and NotificationInterface.
    StartApp();
}

void AppEntry::Update() {
    if (!Restart) return;
    Restart = false;
    RestartApp();
}

void AppEntry::StartApp() {
    // TODO(start-up): crash dumps, Reset, Run, splash, loading window, Lua.
}

void AppEntry::RestartApp() {
    engine::Console::Log("Restart Game");
    // TODO(start-up): Reset, Run, close the windows, loading window, Lua.
}

}  // namespace qel
