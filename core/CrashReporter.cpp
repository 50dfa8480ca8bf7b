/*
 * Checks the crash-report service once at start and keeps the result in status_, logging an error
 * unless the service reports itself available.
 */
#include "core/CrashReporter.h"

#include "support/QELLog.h"

namespace qel {

ENGINE_DEFINE_TYPE(CrashReporter, engine::MonoBehaviour)

void CrashReporter::Start() {
    status_ = engine::CrashReportService::CheckDependencies();
    if (status_ == engine::DependencyStatus::Available) return;
    QELLog::Error("CrashReporter", "Could not resolve all crash-report dependencies: {0} ({1})",
                  engine::ToString(status_), engine::CrashReportService::LastError());
}

}  // namespace qel
