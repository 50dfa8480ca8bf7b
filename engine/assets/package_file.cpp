/*
 * Turns a path into the bytes it names, taken from disk or from inside a zip archive.
 * ReadPackageFile strips the protocol prefixes, splits at the first "!/" and hands both halves to
 * ReadZipMember when the left one is a regular file; otherwise the stripped path goes whole to
 * ReadWholeFile. Nothing is kept between calls: the archive is opened and closed again for each
 * member read.
 */
#include "engine/assets/package_file.h"

#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "engine/read_file.h"

namespace engine {

std::string StripFileProtocol(const std::string& path) {
    std::string p = path;
    if (p.rfind("jar:", 0) == 0) p.erase(0, 4);
    if (p.rfind("file://", 0) == 0) p.erase(0, 7);
    return p;
}

namespace {

Result<std::string> ReadZipMember(const std::string& zipPath, const std::string& member) {
    int err = 0;
    std::unique_ptr<zip_t, decltype(&zip_discard)> za(zip_open(zipPath.c_str(), ZIP_RDONLY, &err),
                                                      &zip_discard);
    if (!za) return Result<std::string>::Fail(ErrorCode::Io, "cannot open package " + zipPath);
    // Declared after the archive handle and so destroyed before it: the member must close while
    // its archive still exists.
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> zf(zip_fopen(za.get(), member.c_str(), 0),
                                                          &zip_fclose);
    if (!zf) return Result<std::string>::Fail(ErrorCode::NotFound, "no member " + member + " in " + zipPath);
    // Read by chunks rather than trusting the size the directory claims,
    // and never beyond that size or the cap: a lying or bombed member ends
    // as an error, not as an endless allocation.
    constexpr uint64_t kMaxMember = 1ull << 30;
    zip_stat_t st;
    zip_stat_init(&st);
    uint64_t limit = kMaxMember;
    if (zip_stat(za.get(), member.c_str(), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
        limit = std::min<uint64_t>(limit, st.size);
    std::string out;
    char buf[64 * 1024];
    zip_int64_t n;
    while ((n = zip_fread(zf.get(), buf, sizeof buf)) > 0) {
        // A member recorded as 10 bytes passes with exactly 10 and fails once an 11th arrives.
        if (out.size() + static_cast<uint64_t>(n) > limit)
            return Result<std::string>::Fail(
                ErrorCode::Malformed,
                member + " in " + zipPath + " is larger than its directory entry or too large");
        out.append(buf, static_cast<size_t>(n));
    }
    // Zero ends the loop at the end of the member, a negative count on a failed read; the bytes
    // gathered so far are then dropped.
    if (n < 0) return Result<std::string>::Fail(ErrorCode::Io, "cannot read " + member + " in " + zipPath);
    return out;
}

}  // namespace

Result<std::string> ReadPackageFile(const std::string& path) {
    std::string p = StripFileProtocol(path);
    std::error_code ec;
    if (size_t bang = p.find("!/"); bang != std::string::npos) {
        std::string zipPath = p.substr(0, bang);
        if (std::filesystem::is_regular_file(zipPath, ec)) {
            std::string member = p.substr(bang + 2);
            while (!member.empty() && member.front() == '/') member.erase(0, 1);
            return ReadZipMember(zipPath, member);
        }
    }
    return ReadWholeFile(p);
}

}  // namespace engine
