// The crash-report service of the platform, as far as the framework asks it:
// whether everything it depends on is there. On the desktop the reporter is
// the crash-dump library; whoever knows how to find it tells the service.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace engine {

enum class DependencyStatus : int32_t {
    Available = 0,
    UnavailableDisabled,
    UnavailableInvalid,
    UnavailableMissing,
    UnavailablePermission,
    UnavailableUpdating,
    UnavailableUpdaterequired,
    UnavailableOther,
};
const char* ToString(DependencyStatus s);

class CrashReportService {
  public:
    // Says whether the reporter can be used; fills `why` when it cannot.
    using ReporterCheck = std::function<bool(std::string& why)>;

    static void SetReporter(ReporterCheck check);
    // Available when a reporter is set and its check passes; UnavailableMissing
    // without a reporter or when its library is absent.
    static DependencyStatus CheckDependencies();
    // The reporter's reason for the last failed check ("" when it passed).
    static std::string LastError();
};

}  // namespace engine
