// The front door of every download: attaches a request to the downloader
// already fetching its URL, creates one, or, while the queue is on and full
// (or paused), keeps it waiting in four priority classes until a download
// finishes. Main thread only.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "download/DownloadInfo.h"
#include "download/ResDownloader.h"

class DownloadQueue {
  public:
    static void SetEnabled(bool enabled, int32_t limitNum);
    static void Add(const DownloadRequest& request, bool isGroup, bool isSilenceDownload);
    static void AddCallback(const DownloaderDelgate& cb);
    static void AddProgressCallback(const DownloaderProgressDelegate& cb);
    static void Start();
    // A download finished (the downloaders tell the queue through their
    // finish listener): starts the next waiting one while there is room.
    static void OnFinish(const std::string& finishedURL);
    static void PauseDownload(bool pause);
    static void ReleaseAll();
    static std::shared_ptr<ResDownloader> GetLastDownloadLoader() { return LastDownloadLoader; }
    static std::shared_ptr<DownloadInfo> GetLastDownloadInfo() { return LastDownloadInfo; }
    static int32_t GetMaxDownloadingNum() { return MaxDownloadingNum; }

    static inline bool Enabled = false;
    static inline bool Paused = false;
    static inline int32_t MaxDownloadingNum = 0;
    static inline int32_t DownloadLimitNum = 10;
    static inline std::list<std::shared_ptr<DownloadInfo>> Queue;
    static inline std::shared_ptr<DownloadInfo> LastDownloadInfo;
    static inline std::shared_ptr<ResDownloader> LastDownloadLoader;

  private:
    // Subscribes OnFinish to the downloaders' finishes, once.
    static void Listen();
};
