#pragma once

#include <cstdint>
#include <string>

// One catalogue entry: the file's name on the content server, its digest,
// its size and its download-policy code (the catalogue's "force").
struct BundleMeta {
    std::string res;
    std::string md5;
    int32_t size = 0;
    int32_t type = 0;
};
