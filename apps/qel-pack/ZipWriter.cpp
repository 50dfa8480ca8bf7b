#include "apps/qel-pack/ZipWriter.h"

#include <zip.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <stdexcept>

namespace qelpack {

void WriteZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    // Zip times are local DOS times: fix the zone so every machine writes the same bytes.
    setenv("TZ", "UTC", 1);
    tzset();
    constexpr time_t kFixedTime = 315532800 + 86400;  // 1980-01-02, inside the DOS range
    std::error_code ec;
    std::filesystem::remove(path, ec);
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za) throw std::runtime_error("cannot create " + path);
    for (auto& [name, bytes] : entries) {
        zip_source_t* src = zip_source_buffer(za, bytes.data(), bytes.size(), 0);
        if (!src) {
            zip_discard(za);
            throw std::runtime_error("cannot add " + name);
        }
        zip_int64_t idx = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (idx < 0) {
            zip_source_free(src);
            zip_discard(za);
            throw std::runtime_error("cannot add " + name);
        }
        zip_file_set_mtime(za, static_cast<zip_uint64_t>(idx), kFixedTime, 0);
        zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 9);
    }
    if (zip_close(za) != 0) {
        std::string msg = zip_strerror(za);
        zip_discard(za);
        throw std::runtime_error("cannot write " + path + ": " + msg);
    }
}

}  // namespace qelpack
