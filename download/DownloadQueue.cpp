/*
 * Routes a request to a running downloader, a new one or the waiting list. Callers use Add, then
 * the callback methods, then Start: Add leaves at most one of the two Last pointers set, and the
 * later calls act on that one. The pointers are static, so another Add in between redirects the
 * callbacks. Waiting entries are started by OnFinish, reached from the finish listener and from
 * PauseDownload.
 */
#include "download/DownloadQueue.h"

#include <algorithm>

void DownloadQueue::Listen() {
    // The initializer of a static local runs once, so repeated calls register one listener.
    static const bool listening = [] {
        AbstractDownloader::SetFinishListener([](const std::string& url) { OnFinish(url); });
        return true;
    }();
    (void)listening;
}

void DownloadQueue::SetEnabled(bool enabled, int32_t limitNum) {
    Listen();
    DownloadLimitNum = limitNum;
    Enabled = enabled;
}

void DownloadQueue::Add(const DownloadRequest& request, bool isGroup, bool isSilenceDownload) {
    Listen();
    const std::string& url = request.url;
    // A completed downloader is still registered while its callbacks run; a
    // request from one of them must not attach to it.
    if (auto running = ResDownloader::GetLoader(url); running && !running->IsCompleted()) {
        LastDownloadLoader = running;
        LastDownloadInfo.reset();
        return;
    }
    // With the queue off, neither the limit nor Paused holds a request back.
    if (!Enabled || (ResDownloader::GetDownloadingNum() < DownloadLimitNum && !Paused)) {
        LastDownloadLoader = ResDownloader::Loader(request);
        LastDownloadInfo.reset();
        return;
    }
    std::shared_ptr<DownloadInfo> info;
    auto same = std::find_if(Queue.begin(), Queue.end(), [&](auto& e) { return e->request.url == url; });
    if (same != Queue.end()) {
        // Reusing the entry keeps the callbacks gathered by earlier requests for this URL; it is
        // taken out because the new flags may change its place.
        info = *same;
        Queue.erase(same);
        info->request = request;
        info->isGroup = isGroup;
        info->isSilenceDownload = isSilenceDownload;
    } else {
        info = std::make_shared<DownloadInfo>(request, isGroup, isSilenceDownload);
    }
    // Inserting before the first entry it may precede puts the latest request first within its
    // class.
    auto before = std::find_if(Queue.begin(), Queue.end(), [&](auto& e) { return info->Compare(*e); });
    Queue.insert(before, info);
    LastDownloadInfo = info;
    LastDownloadLoader.reset();
}

void DownloadQueue::AddCallback(const DownloaderDelgate& cb) {
    if (LastDownloadLoader)
        LastDownloadLoader->AddCallback(cb);
    else if (LastDownloadInfo)
        LastDownloadInfo->AddCallback(cb);
}

void DownloadQueue::AddProgressCallback(const DownloaderProgressDelegate& cb) {
    if (LastDownloadLoader)
        LastDownloadLoader->AddProgressCallback(cb);
    else if (LastDownloadInfo)
        LastDownloadInfo->AddProgressCallback(cb);
}

void DownloadQueue::Start() {
    // Moved to a local so that an Add made while the loader starts keeps the pointers it sets. A
    // queued request has no loader and simply stays waiting.
    auto loader = std::move(LastDownloadLoader);
    LastDownloadLoader.reset();
    LastDownloadInfo.reset();
    if (loader) loader->Start();
    MaxDownloadingNum = std::max(MaxDownloadingNum, ResDownloader::GetDownloadingNum());
}

void DownloadQueue::OnFinish(const std::string& /*finishedURL*/) {
    if (Paused || !Enabled) return;
    if (ResDownloader::GetDownloadingNum() >= DownloadLimitNum) return;
    // An entry that gets no downloader (no URL) is dropped and the slot goes
    // to the next one, or the requests behind it would wait for ever.
    while (!Queue.empty()) {
        auto info = Queue.front();
        Queue.pop_front();
        auto loader = ResDownloader::Loader(info->request);
        if (!loader) continue;
        info->AddCallbacksToLoader(*loader);
        info->AddProgressCallbacksToLoader(*loader);
        loader->Start();
        return;
    }
}

void DownloadQueue::PauseDownload(bool pause) {
    Paused = pause;
    if (pause) return;
    // With a limit of 10, 7 running and 5 waiting, n is min(5, 3) = 3. Each OnFinish starts at
    // most one entry and checks the limit again.
    int32_t n = std::min<int32_t>(static_cast<int32_t>(Queue.size()),
                                  std::max(0, DownloadLimitNum - ResDownloader::GetDownloadingNum()));
    for (int32_t i = 0; i < n; ++i) OnFinish(std::string());
}

void DownloadQueue::ReleaseAll() {
    Queue.clear();
}
