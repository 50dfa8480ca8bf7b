// One request waiting in the download queue, with the callbacks that wait
// for its downloader.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "download/AbstractDownloader.h"
#include "download/DownloadRequest.h"

class DownloadInfo {
  public:
    DownloadInfo() = default;
    DownloadInfo(DownloadRequest request, bool isGroup, bool isSilenceDownload)
        : request(std::move(request)), isGroup(isGroup), isSilenceDownload(isSilenceDownload) {}

    // True when this request goes before `otherInfo` in the queue.
    bool Compare(const DownloadInfo& otherInfo) const;
    void AddCallback(const DownloaderDelgate& cb);
    void AddProgressCallback(const DownloaderProgressDelegate& cb);
    void AddCallbacksToLoader(AbstractDownloader& loader) const;
    void AddProgressCallbacksToLoader(AbstractDownloader& loader) const;

    DownloadRequest request;
    bool isGroup = false;
    bool isSilenceDownload = false;
    std::optional<std::vector<DownloaderDelgate>> _finishCallbacks;
    std::optional<std::vector<DownloaderProgressDelegate>> _progressCallbacks;
};
