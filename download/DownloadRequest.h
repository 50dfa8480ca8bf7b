// What one download is asked to fetch; it travels as one value from the
// queue to the downloader and its write tasks.
#pragma once

#include <cstdint>
#include <string>

struct DownloadRequest {
    std::string url;
    std::string md5;          // expected digest of the body; empty: not checked
    std::string filePath;     // destination; empty: the bytes go to the callbacks
    std::string abUrl;        // the bundle name it was asked for
    std::string progressKey;  // key of the progress reports forwarded to the loading facade
    int32_t size = 0;         // expected size in bytes (chooses whole-body or streamed transfer)
};
