/*
 * Both public functions pass their entry list to one template and differ in how an entry's data
 * source is made: from memory or from a file on disk. libzip reads the sources during zip_close,
 * so the strings and files behind the entries must stay unchanged until the call returns. A
 * failure after opening discards the archive and throws.
 */
#include "apps/qel-pack/ZipWriter.h"

#include <zip.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <stdexcept>

namespace qelpack {

namespace {

// Writes the zip; `source(za, i)` makes the data source of entry i.
template <class Entries, class Source>
void Write(const std::string& path, const Entries& entries, Source source) {
    // Zip times are local DOS times: fix the zone so every machine writes the same bytes.
    setenv("TZ", "UTC", 1);
    // The zone applies to the whole process and stays set after the return.
    tzset();
    constexpr time_t kFixedTime = 315532800 + 86400;  // 1980-01-02, inside the DOS range
    std::error_code ec;
    std::filesystem::remove(path, ec);
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za) throw std::runtime_error("cannot create " + path);
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string& name = entries[i].first;
        zip_source_t* src = source(za, i);
        if (!src) {
            zip_discard(za);
            throw std::runtime_error("cannot add " + name);
        }
        zip_int64_t idx = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        // libzip takes ownership of the source when the add succeeds; after a failed add it must
        // be freed here.
        if (idx < 0) {
            zip_source_free(src);
            zip_discard(za);
            throw std::runtime_error("cannot add " + name);
        }
        zip_file_set_mtime(za, static_cast<zip_uint64_t>(idx), kFixedTime, 0);
        zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 9);
    }
    if (zip_close(za) != 0) {
        // A failed close leaves the archive open, and the message belongs to it, so copy the text
        // before discarding.
        std::string msg = zip_strerror(za);
        zip_discard(za);
        throw std::runtime_error("cannot write " + path + ": " + msg);
    }
}

}  // namespace

void WriteZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    Write(path, entries, [&](zip_t* za, size_t i) {
        // The final 0 tells libzip not to free the buffer, which the entry's string owns.
        return zip_source_buffer(za, entries[i].second.data(), entries[i].second.size(), 0);
    });
}

void WriteZipFromFiles(const std::string& path,
                       const std::vector<std::pair<std::string, std::filesystem::path>>& entries) {
    Write(path, entries,
          [&](zip_t* za, size_t i) { return zip_source_file(za, entries[i].second.c_str(), 0, -1); });
}

}  // namespace qelpack
