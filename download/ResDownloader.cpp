/*
 * Finds a downloader by its destination, searching a snapshot of the registry linearly; null when
 * none matches.
 */
#include "download/ResDownloader.h"

std::shared_ptr<ResDownloader> ResDownloader::GetLoaderByFilePath(const std::string& filePath) {
    for (auto& d : GetTypeDict(KIND).Snapshot())
        if (d->FilePath() == filePath) return std::static_pointer_cast<ResDownloader>(d);
    return nullptr;
}
