/*
 * Ranks waiting requests and holds their callbacks until there is a downloader to receive them.
 */
#include "download/DownloadInfo.h"

// Non-silent goes before silent, then group before non-group. Two requests of the same class each
// go before the other, so this is not a strict ordering and must not be given to std::sort.
bool DownloadInfo::Compare(const DownloadInfo& otherInfo) const {
    if (isSilenceDownload != otherInfo.isSilenceDownload) return otherInfo.isSilenceDownload;
    return isGroup || !otherInfo.isGroup;
}

void DownloadInfo::AddCallback(const DownloaderDelgate& cb) {
    if (!cb) return;
    if (!_finishCallbacks) _finishCallbacks.emplace();
    _finishCallbacks->push_back(cb);
}

void DownloadInfo::AddProgressCallback(const DownloaderProgressDelegate& cb) {
    if (!cb) return;
    if (!_progressCallbacks) _progressCallbacks.emplace();
    _progressCallbacks->push_back(cb);
}

void DownloadInfo::AddCallbacksToLoader(AbstractDownloader& loader) const {
    if (!_finishCallbacks) return;
    for (auto& cb : *_finishCallbacks) loader.AddCallback(cb);
}

void DownloadInfo::AddProgressCallbacksToLoader(AbstractDownloader& loader) const {
    if (!_progressCallbacks) return;
    for (auto& cb : *_progressCallbacks) loader.AddProgressCallback(cb);
}
