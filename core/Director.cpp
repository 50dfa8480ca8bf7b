/*
 * Passes engine events on to the matching delegates, each tested first because scripts may have
 * left it unset. Focus and pause are logged before that test, so the log shows them even when
 * nobody listens.
 */
#include "core/Director.h"

#include "core/ComponentSingleton.h"
#include "engine/player.h"
#include "support/QELLog.h"

namespace qel {

ENGINE_DEFINE_TYPE(Director, engine::MonoBehaviour)

Director* Director::Instance() {
    return ComponentSingleton<Director>::Get();
}

void Director::Update() {
    // KeyEscape is the only key watched here, and it is also the code handed on.
    if (engine::Input::GetKeyDown(engine::Input::KeyEscape) && OnApplicationInputDelegate)
        OnApplicationInputDelegate(engine::Input::KeyEscape);
}

void Director::OnApplicationFocus(bool focus) {
    QELLog::Debug("Director", "FOCUS: {0}", focus);
    if (OnApplicationFocusDelegate) OnApplicationFocusDelegate(focus);
}

void Director::OnApplicationPause(bool pause) {
    QELLog::Debug("Director", "PAUSE: {0}", pause);
    if (OnApplicationPauseDelegate) OnApplicationPauseDelegate(pause);
}

void Director::OnApplicationQuit() {
    if (OnApplicationQuitDelegate) OnApplicationQuitDelegate();
}

}  // namespace qel
