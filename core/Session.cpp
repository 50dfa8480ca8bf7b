/*
 * Defines the accessors of Session and Dispacther; work given to dispatchToMainThread goes into
 * the Scheduler's queue and runs in its passes.
 */
#include "core/Session.h"

#include "core/ComponentSingleton.h"
#include "core/Dispacther.h"

namespace qel {

ENGINE_DEFINE_TYPE(Session, engine::MonoBehaviour)

Session* Session::Instance() {
    return ComponentSingleton<Session>::Get();
}

Dispacther* Dispacther::Instance() {
    static Dispacther instance;
    return &instance;
}

void Dispacther::dispatchToMainThread(Scheduler::Action func) {
    Scheduler::Instance()->performFuncs(std::move(func));
}

}  // namespace qel
