// Status values of the loading facade's download callbacks. Distinct from
// the downloader's global DownloadStatus: scripts compare against these
// numbers.
#pragma once

#include <cstdint>

namespace qel {

enum class DownloadStatus : int32_t { DOWNLOAD_SUCCESS = 0, DOWNLOAD_FAILED = 1, DOWNLOAD_PROGRESS = 2 };

}  // namespace qel
