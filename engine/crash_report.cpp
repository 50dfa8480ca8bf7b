/*
 * Answers whether crash reporting can work by running a check that other code installs.
 * CheckDependencies turns the outcome into a status and stores the reason, which LastError reads
 * back. One mutex guards both the check and the reason.
 */
#include "engine/crash_report.h"

#include <mutex>

namespace engine {

namespace {
std::mutex& Lock() {
    // A local static is built on first use, so these accessors also work from another file's
    // static initialiser.
    static std::mutex m;
    return m;
}
CrashReportService::ReporterCheck& Reporter() {
    static CrashReportService::ReporterCheck r;
    return r;
}
std::string& Error() {
    static std::string e;
    return e;
}
}  // namespace

const char* ToString(DependencyStatus s) {
    switch (s) {
        case DependencyStatus::Available:
            return "Available";
        case DependencyStatus::UnavailableDisabled:
            return "UnavailableDisabled";
        case DependencyStatus::UnavailableInvalid:
            return "UnavailableInvalid";
        case DependencyStatus::UnavailableMissing:
            return "UnavailableMissing";
        case DependencyStatus::UnavailablePermission:
            return "UnavailablePermission";
        case DependencyStatus::UnavailableUpdating:
            return "UnavailableUpdating";
        case DependencyStatus::UnavailableUpdaterequired:
            return "UnavailableUpdaterequired";
        case DependencyStatus::UnavailableOther:
            return "UnavailableOther";
    }
    // Reached only by a number outside the enumerators, such as one cast from an integer.
    return "UnavailableOther";
}

void CrashReportService::SetReporter(ReporterCheck check) {
    std::lock_guard<std::mutex> l(Lock());
    Reporter() = std::move(check);
}

DependencyStatus CrashReportService::CheckDependencies() {
    ReporterCheck check;
    {
        std::lock_guard<std::mutex> l(Lock());
        // Run from a copy after the lock is released, so the check may itself call SetReporter or
        // LastError without deadlock.
        check = Reporter();
    }
    std::string why;
    bool ok = false;
    if (check)
        ok = check(why);
    else
        why = "no crash reporter is set up";
    std::lock_guard<std::mutex> l(Lock());
    // A pass drops whatever text the check left in `why`.
    Error() = ok ? std::string() : why;
    return ok ? DependencyStatus::Available : DependencyStatus::UnavailableMissing;
}

std::string CrashReportService::LastError() {
    std::lock_guard<std::mutex> l(Lock());
    return Error();
}

}  // namespace engine
