// The downloader's status values, as the download callbacks pass them.
#include "download/AbstractDownloader.h"
#include "script/bind/Registry.h"

namespace qel::lua {

void LuaExport_DownloadStatus(Registry& r) {
    r.enumeration<DownloadStatus>("DownloadStatus")
        .value("Progress", DownloadStatus::Progress)
        .value("Success", DownloadStatus::Success)
        .value("Failed", DownloadStatus::Failed);
}

QEL_LUA_EXPORT(DownloadStatus)

}  // namespace qel::lua
