// The downloader kind of the resource system and the download queue.
#pragma once

#include <memory>
#include <string>

#include "download/AbstractDownloader.h"

class ResDownloader : public AbstractDownloader {
  public:
    static constexpr const char* KIND = "ResDownloader";
    const char* KindName() const override { return KIND; }

    void Init(const DownloadRequest& request) override { AbstractDownloader::Init(request); }
    void DoDispose() override { AbstractDownloader::DoDispose(); }

    static std::shared_ptr<ResDownloader> Loader(const DownloadRequest& request) {
        return AutoNew<ResDownloader>(request);
    }
    static std::shared_ptr<ResDownloader> GetLoader(const std::string& url) {
        return AbstractDownloader::GetLoader<ResDownloader>(url);
    }
    static int32_t GetDownloadingNum() { return AbstractDownloader::GetDownloadingNum<ResDownloader>(); }
    // The first registered downloader, in registration order, whose FilePath is filePath.
    static std::shared_ptr<ResDownloader> GetLoaderByFilePath(const std::string& filePath);
};
