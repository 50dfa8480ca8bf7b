// Package reader. A package is either a directory, which is the assets root
// itself, or a zip file whose entries below "assets/" form the assets root
// (an .apk). File names are relative to the assets root; in script mode a
// name is a script path (see FindScript).
#include "native/quelmora/quelmora.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

class Package {
  public:
    virtual ~Package() = default;
    // Size of the file at a normalised relative path; nullopt when missing.
    virtual std::optional<uint64_t> Size(const std::string& rel) = 0;
    // Reads exactly n bytes from the start of the file; false on a failed or
    // short read and on corrupt data.
    virtual bool Read(const std::string& rel, uint8_t* out, size_t n) = 0;
};

class DirPackage : public Package {
  public:
    explicit DirPackage(std::string root) : root_(std::move(root)) {
        while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
    }
    std::optional<uint64_t> Size(const std::string& rel) override {
        struct stat st {};
        if (::stat(Full(rel).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
        return static_cast<uint64_t>(st.st_size);
    }
    bool Read(const std::string& rel, uint8_t* out, size_t n) override {
        std::unique_ptr<FILE, decltype(&std::fclose)> f(std::fopen(Full(rel).c_str(), "rb"), std::fclose);
        if (!f) return false;
        return std::fread(out, 1, n, f.get()) == n;
    }

  private:
    std::string Full(const std::string& rel) const { return root_ + "/" + rel; }
    std::string root_;
};

// Largest packaged file delivered; callers allocate the whole size at once.
constexpr uint64_t kMaxFileSize = 1ull << 30;
// Deflate expands at most about 1032 to 1.
constexpr uint64_t kMaxDeflateRatio = 1032;

class ZipPackage : public Package {
  public:
    ZipPackage(zip_t* z, uint64_t archiveSize) : zip_(z), archiveSize_(archiveSize) {}
    ~ZipPackage() override { zip_discard(zip_); }
    std::optional<uint64_t> Size(const std::string& rel) override {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat(zip_, Entry(rel).c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
            return std::nullopt;
        // The directory's claims are checked against the archive itself
        // before anyone allocates by them.
        bool plausible = (st.valid & ZIP_STAT_COMP_SIZE) && (st.valid & ZIP_STAT_COMP_METHOD) &&
                         st.comp_size <= archiveSize_ && st.size <= kMaxFileSize &&
                         (st.comp_method == ZIP_CM_STORE     ? st.size == st.comp_size
                          : st.comp_method == ZIP_CM_DEFLATE ? st.size <= st.comp_size * kMaxDeflateRatio + 64
                                                             : true);
        if (!plausible) {
            std::fprintf(
                stderr, "quelmora: %s: the size the archive claims (%llu, %llu compressed) is not possible\n",
                Entry(rel).c_str(), static_cast<unsigned long long>(st.size),
                static_cast<unsigned long long>(st.comp_size));
            return std::nullopt;
        }
        return st.size;
    }
    bool Read(const std::string& rel, uint8_t* out, size_t n) override {
        std::unique_ptr<zip_file_t, decltype(&zip_fclose)> f(zip_fopen(zip_, Entry(rel).c_str(), 0),
                                                             &zip_fclose);
        if (!f) return false;
        size_t done = 0;
        while (done < n) {
            zip_int64_t got = zip_fread(f.get(), out + done, n - done);
            if (got <= 0) return false;
            done += static_cast<size_t>(got);
        }
        // Reading on to the end makes the library check the data's CRC.
        uint8_t extra;
        return zip_fread(f.get(), &extra, 1) == 0;
    }

  private:
    static std::string Entry(const std::string& rel) { return "assets/" + rel; }
    zip_t* zip_;
    uint64_t archiveSize_;
};

// The reader's state; the exported functions may be called from any thread.
std::mutex g_lock;
std::string g_packagePath;
std::unique_ptr<Package> g_package;

std::unique_ptr<Package> Open(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return nullptr;
    if (S_ISDIR(st.st_mode)) return std::make_unique<DirPackage>(path);
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
    if (!z) return nullptr;
    return std::make_unique<ZipPackage>(z, static_cast<uint64_t>(st.st_size));
}

Package* Current() {
    if (!g_package) g_package = Open(g_packagePath);
    return g_package.get();
}

// Relative path with "\" as "/", empty and "." segments dropped; nullopt for
// absolute paths and any ".." segment, which could leave the assets root.
std::optional<std::string> Normalise(const char* fn) {
    if (!fn || !*fn || fn[0] == '/' || fn[0] == '\\') return std::nullopt;
    std::string out, seg;
    auto flush = [&]() -> bool {
        if (seg == "..") return false;
        if (!seg.empty() && seg != ".") {
            if (!out.empty()) out += '/';
            out += seg;
        }
        seg.clear();
        return true;
    };
    for (const char* p = fn; *p; ++p) {
        if (*p == '/' || *p == '\\') {
            if (!flush()) return std::nullopt;
        } else {
            seg += *p;
        }
    }
    if (!flush() || out.empty()) return std::nullopt;
    return out;
}

bool EndsWith(const std::string& s, const char* tail) {
    size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Script paths: the ".lua" extension is optional; a path that does not
// start with "src/" is also looked up under "src/", where scripts live.
std::vector<std::string> Candidates(const std::string& rel, bool isLua) {
    if (!isLua) return {rel};
    std::string name = EndsWith(rel, ".lua") ? rel : rel + ".lua";
    std::vector<std::string> out{name};
    if (name.compare(0, 4, "src/") != 0) out.push_back("src/" + name);
    return out;
}

struct Found {
    std::string rel;
    uint32_t size;
};

// The file a name resolves to. Files of 4 GiB or more cannot be delivered
// through a 32-bit size and count as missing.
std::optional<Found> Find(const char* fn, int32_t isLua) {
    auto rel = Normalise(fn);
    if (!rel) return std::nullopt;
    Package* pkg = Current();
    if (!pkg) return std::nullopt;
    for (auto& c : Candidates(*rel, isLua != 0)) {
        auto size = pkg->Size(c);
        if (size && *size <= UINT32_MAX) return Found{c, static_cast<uint32_t>(*size)};
    }
    return std::nullopt;
}

// The size this thread was last told for a name. The caller's buffer has
// that size, so the content is never written past it even when the file
// changed between the two calls.
struct LastSize {
    std::string fn;
    int32_t isLua = -1;
    uint32_t size = 0;
};
thread_local LastSize t_lastSize;

}  // namespace

extern "C" {

int32_t DllAUSetPackage(const char* path) {
    std::lock_guard lock(g_lock);
    g_packagePath = path ? path : "";
    g_package = Open(g_packagePath);
    return g_package ? 1 : 0;
}

int64_t DllAUCreateInstance(void) {
    std::lock_guard lock(g_lock);
    return reinterpret_cast<int64_t>(Current());
}

void DllAUDestroyInstance(void) {
    std::lock_guard lock(g_lock);
    g_package.reset();
}

int32_t DllAUIsFileExist(const char* fn, int32_t isLua) {
    std::lock_guard lock(g_lock);
    return Find(fn, isLua) ? 1 : 0;
}

uint32_t DllAUGetFileSize(const char* fn, int32_t isLua) {
    std::lock_guard lock(g_lock);
    auto f = Find(fn, isLua);
    uint32_t size = f ? f->size : 0;
    t_lastSize = LastSize{fn ? fn : "", isLua, size};
    return size;
}

int32_t DllAUReadFileContent(const char* fn, uint8_t* content, int32_t isLua) {
    if (!content) return 0;
    std::lock_guard lock(g_lock);
    auto f = Find(fn, isLua);
    if (!f) return 0;
    size_t cap = f->size;
    if (t_lastSize.isLua == isLua && fn && t_lastSize.fn == fn) {
        if (f->size < t_lastSize.size) {
            // Shrunk since the caller sized its buffer: it cannot be filled.
            std::memset(content, 0, t_lastSize.size);
            return 0;
        }
        cap = t_lastSize.size;
    }
    if (g_package->Read(f->rel, content, cap)) return 1;
    std::memset(content, 0, cap);  // never part of a file passed off as the whole
    return 0;
}

void DllAUGetFileContent(const char* fn, uint8_t* content, int32_t isLua) {
    (void)DllAUReadFileContent(fn, content, isLua);
}

}  // extern "C"
