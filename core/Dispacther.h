// The scripts' door to the main-thread queue of the Scheduler.
#pragma once

#include "core/Scheduler.h"

namespace qel {

class Dispacther {
  public:
    static Dispacther* Instance();
    void dispatchToMainThread(Scheduler::Action func);
};

}  // namespace qel
