// File names asked of the package reader over a directory package: whatever
// the name, nothing outside the assets root is ever delivered.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzScratch.h"
#include "native/quelmora/quelmora.h"

namespace fs = std::filesystem;

namespace {

// Builds one directory on the first input, with files beside the assets root that all hold this
// marker, and points the reader at the root. Each input then asks for one name in the order
// existence, size, content, and the run aborts if a missing file has a size, a read passes the
// reported size or the marker comes back.
const std::string kOutside = "outside the assets root";

fs::path MakeFixture() {
    using fuzzscratch::Put;
    const fs::path& root = fuzzscratch::Dir("package-dir");
    Put(root / "secret.txt", kOutside);
    Put(root / "secret.lua", kOutside);
    Put(root / "src" / "secret.lua", kOutside);
    Put(root / "assets" / "a.txt", "a");
    Put(root / "assets" / "sub" / "b.bytes", "bb");
    Put(root / "assets" / "src" / "main.lua", "print('main')");
    Put(root / "assets" / "src" / "game" / "logic.lua", "return {}");
    Put(root / "assets" / "empty.txt", "");
    return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path root = [] {
        fs::path r = MakeFixture();
        DllAUSetPackage((r / "assets").c_str());
        return r;
    }();
    (void)root;
    if (size == 0) return 0;
    // The low bit of the first byte selects the Lua lookup; the rest is the name, which c_str()
    // ends at its first NUL.
    const int32_t isLua = data[0] & 1;
    std::string name(reinterpret_cast<const char*>(data + 1), size - 1);
    bool exists = DllAUIsFileExist(name.c_str(), isLua) != 0;
    uint32_t n = DllAUGetFileSize(name.c_str(), isLua);
    if (!exists) {
        if (n != 0) std::abort();
        return 0;
    }
    // One guard byte past the reported size must keep 0xA5, even when n is 0.
    std::vector<uint8_t> buf(n + 1, 0xA5);
    DllAUGetFileContent(name.c_str(), buf.data(), isLua);
    if (buf[n] != 0xA5) std::abort();
    if (std::string(buf.begin(), buf.end() - 1) == kOutside) std::abort();  // left the root
    return 0;
}
