// One request waiting in the download queue, with the callbacks that wait
// for its downloader.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "download/AbstractDownloader.h"

class DownloadInfo {
  public:
    DownloadInfo() = default;
    DownloadInfo(std::string url, std::string md5, std::string filePath, std::string abUrl,
                 std::string progressKey, int32_t size, bool isGroup, bool isSilenceDownload)
        : url(std::move(url)),
          md5(std::move(md5)),
          filePath(std::move(filePath)),
          abUrl(std::move(abUrl)),
          progressKey(std::move(progressKey)),
          size(size),
          isGroup(isGroup),
          isSilenceDownload(isSilenceDownload) {}

    // True when this request goes before `otherInfo` in the queue.
    bool Compare(const DownloadInfo& otherInfo) const;
    void AddCallback(const DownloaderDelgate& cb);
    void AddProgressCallback(const DownloaderProgressDelegate& cb);
    void AddCallbacksToLoader(AbstractDownloader& loader) const;
    void AddProgressCallbacksToLoader(AbstractDownloader& loader) const;

    std::string url;
    std::string md5;
    std::string filePath;
    std::string abUrl;
    std::string progressKey;
    int32_t size = 0;
    bool isGroup = false;
    bool isSilenceDownload = false;
    std::optional<std::vector<DownloaderDelgate>> _finishCallbacks;
    std::optional<std::vector<DownloaderProgressDelegate>> _progressCallbacks;
};
