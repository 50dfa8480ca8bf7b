// The crash-report component on the root object: when it starts it asks the
// platform's crash-report service to check its dependencies and logs an
// error with the status when they are unavailable.
#pragma once

#include "engine/crash_report.h"
#include "engine/scene.h"

namespace qel {

class CrashReporter : public engine::MonoBehaviour {
    ENGINE_OBJECT(CrashReporter)
  public:
    void Start() override;
    // The status of the last check (Available before any).
    engine::DependencyStatus status() const { return status_; }

  private:
    engine::DependencyStatus status_ = engine::DependencyStatus::Available;
};

}  // namespace qel
