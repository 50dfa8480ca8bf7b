// Packaged files through ApkUtils and the package reader library, for both
// package forms: the Linux player's assets directory and the Android .apk.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "common/ConsoleCapture.h"
#include "common/Package.h"
#include "core/QELDef.h"
#include "engine/device.h"
#include "native/quelmora/quelmora.h"
#include "support/ApkUtils.h"
#include "support/FileUtils.h"

namespace fs = std::filesystem;
using engine::Application;
using engine::RuntimePlatform;
using qeltest::PackageFiles;

namespace {

// Chooses the package layout that SetUp builds. The tests themselves do not look at it, so both
// forms have to give the same answers.
enum class Form { Directory, Apk };

// The length is spelled out because the content starts with a zero byte; without it the string
// would be empty. The second zero in the middle catches readers that treat the content as text.
const std::string kBinary("\x00\x01\xff\x00tail", 8);

// Resources go under Bundles/<platformName>/, and raw.txt and the scripts straight under the
// assets root. The name passed in has to match the platform that SetUp selects, or the resource
// lookups would search another directory.
PackageFiles Files(const std::string& platformName) {
    const std::string res = "Bundles/" + platformName + "/";
    return {
        {res + "config.json", "{\"packaged\":true}"},
        {res + "bom.txt", "\xEF\xBB\xBFtext after a byte-order mark"},
        {res + "ui/atlas.bytes", kBinary},
        {"raw.txt", "at the assets root"},
        {"src/main.lua", "print('main')"},
        {"src/game/util.lua", "return {}"},
        {"src/framework/init.lua", "-- framework"},
    };
}

class PackageTest : public ::testing::TestWithParam<Form> {
  protected:
    void SetUp() override {
        Application::persistentDataPath = (tmp / "persist").string();
        if (GetParam() == Form::Apk) {
            const fs::path apk = tmp / "game.apk";
            qeltest::WriteZipPackage(apk, Files("Android"));
            Application::platform = RuntimePlatform::Android;
            Application::dataPath = apk.string();
            // On Android the streaming path is a jar URL that leads into the archive, while
            // dataPath names the archive file itself. The directory form below uses one plain path
            // for both.
            Application::streamingAssetsPath = "jar:file://" + apk.string() + "!/assets";
        } else {
            const fs::path dir = tmp / "package";
            qeltest::WriteDirPackage(dir, Files("Linux"));
            // Puts a real file right beside the package directory, so that ../outside.txt names
            // something that exists. A "not found" answer then shows a refusal and not just a
            // missing file.
            WriteOutside();
            Application::platform = RuntimePlatform::LinuxPlayer;
            Application::dataPath = dir.string();
            Application::streamingAssetsPath = dir.string();
        }
        // Comes after both branches because the platform and the paths have to be in place first.
        QELDef::InitResSetting();
    }
    void WriteOutside() { qeltest::WriteFile(tmp / "outside.txt", "not packaged"); }
    std::string R() const { return QELDef::DataResPathNoFileProtocol(); }
    qeltest::TempDir tmp{"package"};
};

TEST_P(PackageTest, ResourcesAndFilesAreFoundInThePackage) {
    EXPECT_TRUE(FileUtils::IsResInApp("config.json"));
    EXPECT_TRUE(FileUtils::IsResInApp("ui/atlas.bytes"));
    EXPECT_FALSE(FileUtils::IsResInApp("missing.json"));
    EXPECT_FALSE(FileUtils::IsResInApp("ui"));  // a directory is not a file
    EXPECT_TRUE(FileUtils::IsFileInApp("raw.txt"));
    // As a plain file, config.json would have to sit at the assets root, but it is packaged under
    // the resource prefix. The Res functions add that prefix and the File functions do not.
    EXPECT_FALSE(FileUtils::IsFileInApp("config.json"));
    // IsResInLocal accepts the packaged copy, while IsResInData looks only in the persistent
    // directory, where nothing has been written yet.
    EXPECT_TRUE(FileUtils::IsResInLocal("config.json"));
    EXPECT_FALSE(FileUtils::IsResInData("config.json"));

    EXPECT_EQ(FileUtils::ReadResStringInApp("config.json"), "{\"packaged\":true}");
    EXPECT_EQ(FileUtils::ReadResStringInApp("bom.txt"), "text after a byte-order mark");
    EXPECT_EQ(FileUtils::ReadResBytesInApp("ui/atlas.bytes"), qel::Bytes(kBinary.begin(), kBinary.end()));
    EXPECT_EQ(FileUtils::ReadFileStringInApp("raw.txt"), "at the assets root");
    // ApkUtils takes paths from the assets root, so the resource prefix is added by hand here. The
    // expected size is 8, with both zero bytes counted.
    EXPECT_EQ(ApkUtils::GetFileSize(QELDef::RelativeResPath() + "ui/atlas.bytes", false), kBinary.size());
    // Unguarded reads of missing files give nothing rather than garbage.
    EXPECT_EQ(ApkUtils::GetFileSize("missing.json", false), 0u);
    EXPECT_TRUE(FileUtils::ReadFileBytesInApp("missing.json").empty());
}

TEST_P(PackageTest, ScriptsAreFoundByTheirScriptPath) {
    // With the second argument true, the src/ prefix and the .lua ending are both optional. The
    // four spellings of main, for example, lead to src/main.lua.
    const std::pair<const char*, const char*> found[] = {
        {"src/main.lua", "print('main')"},
        {"src/main", "print('main')"},
        {"main", "print('main')"},
        {"main.lua", "print('main')"},
        {"src/game/util", "return {}"},
        {"game/util.lua", "return {}"},
        {"src/framework/init", "-- framework"},
    };
    for (auto [path, content] : found) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(ApkUtils::IsFileExist(path, true));
        qel::Bytes bytes = ApkUtils::GetFileContent(path, true);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content);
    }
    // "raw" matches only raw.txt, which is not a script. "game" and "src/game" are directories,
    // and the empty path names nothing. All of them must give false and a size of 0.
    for (const char* path : {"src/missing", "raw", "game", "src/game", ""}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(ApkUtils::IsFileExist(path, true));
        EXPECT_EQ(ApkUtils::GetFileSize(path, true), 0u);
    }
    // Script paths are a script-mode rule only.
    EXPECT_FALSE(ApkUtils::IsFileExist("src/main", false));
    EXPECT_TRUE(ApkUtils::IsFileExist("src/main.lua", false));
}

TEST_P(PackageTest, NamesCannotLeaveTheAssetsRoot) {
    // "src/../../outside.txt" starts inside the root, and only its second step up leaves it, so
    // checking just the start of a path would miss it. The absolute path must not be opened as it
    // stands either.
    for (const char* path :
         {"../outside.txt", "src/../../outside.txt", "/etc/hostname", "..", "../outside"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(ApkUtils::IsFileExist(path, false));
        EXPECT_FALSE(ApkUtils::IsFileExist(path, true));
    }
    // Harmless spellings of the same file still resolve.
    EXPECT_TRUE(ApkUtils::IsFileExist("./raw.txt", false));
    // The doubled slash and the dot drop out, leaving src/game/util, and script mode then adds the
    // ending to reach src/game/util.lua.
    EXPECT_TRUE(ApkUtils::IsFileExist("src//game/./util", true));
}

TEST_P(PackageTest, PersistentCopyWinsOverThePackagedOne) {
    EXPECT_EQ(FileUtils::ReadResString("config.json"), "{\"packaged\":true}");
    // Writes the persistent copy under R. The packaged one stays where it is, hidden behind it.
    FileUtils::WriteRes("config.json", std::string("{\"downloaded\":true}"));
    EXPECT_EQ(FileUtils::ReadResString("config.json"), "{\"downloaded\":true}");
    auto bytes = FileUtils::ReadResBytes("config.json");
    // An ASSERT because the value is dereferenced on the next line.
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "{\"downloaded\":true}");
    EXPECT_TRUE(FileUtils::DeleteRes("config.json"));
    // Deleting removed only the persistent copy, so the packaged content shows through again.
    EXPECT_EQ(FileUtils::ReadResString("config.json"), "{\"packaged\":true}");

    EXPECT_EQ(FileUtils::ReadResString("in-neither.json"), "");
    EXPECT_FALSE(FileUtils::ReadResBytes("in-neither.json"));
    EXPECT_FALSE(FileUtils::IsResInLocal("in-neither.json"));
}

TEST_P(PackageTest, ReaderFollowsThePackageAndReopensAfterDestroy) {
    EXPECT_NE(ApkUtils::CreateInstance(), 0);
    ApkUtils::DestroyInstance();
    // No instance is created by hand after DestroyInstance; the query has to open the reader again
    // by itself.
    EXPECT_TRUE(FileUtils::IsResInApp("config.json"));
    EXPECT_FALSE(ApkUtils::LibraryPath().empty());

    // Another package: the reader is pointed at it before the next query.
    const fs::path other = tmp / "other";
    qeltest::WriteDirPackage(other, {{"only-here.txt", "x"}});
    Application::platform = RuntimePlatform::LinuxPlayer;
    // Only the settings change, with no call to tell the reader. In the Apk run this also switches
    // from an archive to a directory. If raw.txt were still found, the reader would be answering
    // from the earlier package.
    Application::streamingAssetsPath = other.string();
    EXPECT_TRUE(FileUtils::IsFileInApp("only-here.txt"));
    EXPECT_FALSE(FileUtils::IsFileInApp("raw.txt"));
}

// Loaders may read packaged files from worker threads.
TEST_P(PackageTest, ConcurrentReadsGetWholeFiles) {
    // Workers count their failures here and the main thread checks the sum after the joins, so no
    // assertion runs on a worker.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // Threads alternate between the binary resource and the script, and neighbouring
                // ones start on different files: thread 0 begins with the script, thread 1 with
                // the binary. This mixes different sizes at the same moment, so a size or buffer
                // shared between calls would show. The 9 below is the length of "return {}".
                if ((i + t) % 2) {
                    if (FileUtils::ReadResBytesInApp("ui/atlas.bytes") !=
                        qel::Bytes(kBinary.begin(), kBinary.end()))
                        ++wrong;
                } else if (ApkUtils::GetFileContent("game/util", true).size() != 9) {
                    ++wrong;
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Runs every PackageTest once per form, and the lambda puts the form into the test name.
INSTANTIATE_TEST_SUITE_P(Forms, PackageTest, ::testing::Values(Form::Directory, Form::Apk),
                         [](const auto& info) { return info.param == Form::Apk ? "Apk" : "Directory"; });

// The content call never writes past the size the caller was told, even
// when the file grew in between.
TEST(PackageReader, file_grows_between_size_and_content) {
    qeltest::TempDir tmp("grow");
    qeltest::WriteDirPackage(tmp / "pkg", {{"log.txt", "1234"}});
    Application::platform = RuntimePlatform::LinuxPlayer;
    Application::streamingAssetsPath = (tmp / "pkg").string();
    ASSERT_TRUE(ApkUtils::IsFileExist("log.txt", false));  // loads the library, sets the package
    // RTLD_NOLOAD returns a handle only if the library is already loaded, so this is the very
    // instance that ApkUtils has just pointed at the package. The handle counts as a reference and
    // is given back by dlclose at the end.
    void* lib = dlopen(ApkUtils::LibraryPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr);
    auto size = reinterpret_cast<DllAUGetFileSizeFn>(dlsym(lib, "DllAUGetFileSize"));
    auto content = reinterpret_cast<DllAUGetFileContentFn>(dlsym(lib, "DllAUGetFileContent"));
    // This call must come before the content call, because the size it reports is the limit that
    // the later write has to respect.
    ASSERT_EQ(size("log.txt", 0), 4u);
    qeltest::WriteFile(tmp / "pkg/log.txt", "1234 and much more");
    // Four bytes for the content and eight guard bytes behind them. The file now holds 18 bytes,
    // so an unbounded write would run over the guards, which the next check expects unchanged.
    std::string buffer(4 + 8, '#');
    content("log.txt", reinterpret_cast<uint8_t*>(buffer.data()), 0);
    EXPECT_EQ(buffer, "1234########");
    dlclose(lib);
}

// Offset of the first occurrence of a 4-byte signature after `from`.
size_t FindSig(const std::string& zip, const char* sig, size_t from = 0) {
    // Compares exactly four bytes and returns the first match. The cases below rely on that match
    // belonging to the first member of the archive.
    size_t at = zip.find(std::string(sig, 4), from);
    // Throws instead of returning npos, because callers add an offset to the result and write
    // there.
    if (at == std::string::npos) throw std::runtime_error("no zip record");
    return at;
}

// Overwrites four bytes in place, lowest byte first as the ZIP format stores numbers, so the
// archive keeps its length. The value 1u << 30 becomes 00 00 00 40.
void PutLe32(std::string& zip, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<char>(v >> (8 * i));
}

void UseApk(const fs::path& apk) {
    Application::platform = RuntimePlatform::Android;
    Application::dataPath = apk.string();
    Application::streamingAssetsPath = "jar:file://" + apk.string() + "!/assets";
    QELDef::InitResSetting();
}

// A small .apk whose directory lies about its member is never trusted: the
// reader answers "not found" or "unreadable" (with a log line), allocating
// nothing by the lie, and never passes zeros off as content.
TEST(PackageReader, LyingOrCorruptZipMembersAreNotDelivered) {
    qeltest::TempDir tmp("lying-zip");
    std::string text;
    // The changing numbers keep the text from shrinking to almost nothing, so the compressed data
    // is long enough for the damage at bytes 40 to 59. The first lines carry 0, 919 and 838.
    for (int i = 0; text.size() < 6000; ++i)
        text += "line " + std::to_string(i * 7919 % 1000) + " of the file\n";
    // damage edits the bytes of the whole archive. exists is the answer expected from IsFileExist:
    // false where the directory entry alone shows the lie, true where only unpacking reveals it.
    struct Case {
        const char* fault;
        std::function<void(std::string&)> damage;
        bool exists;
    } cases[] = {
        {"size_claims_4gib",
         [](std::string& z) {
             // The unpacked size sits at offset 24 of a central directory entry and at offset 22
             // of a local header. Both are changed to the same value, so comparing the two would
             // not expose the lie. 0xFFFFFFF0 stays below 0xFFFFFFFF, which ZIP64 reserves as a
             // marker.
             PutLe32(z, FindSig(z, "PK\x01\x02") + 24, 0xFFFFFFF0u);
             PutLe32(z, FindSig(z, "PK\x03\x04") + 22, 0xFFFFFFF0u);
         },
         false},
        {"size_beyond_deflate_ratio",
         [](std::string& z) { PutLe32(z, FindSig(z, "PK\x01\x02") + 24, 40u << 20); }, false},
        {"compressed_size_beyond_archive",
         [](std::string& z) { PutLe32(z, FindSig(z, "PK\x01\x02") + 20, 1u << 30); }, false},
        {"corrupt_compressed_data",
         [](std::string& z) {
             // The data starts after the fixed 30 bytes of the local header and the 14 bytes of
             // the name, which is 44 bytes after the signature.
             size_t data = FindSig(z, "PK\x03\x04") + 30 + std::string("assets/big.txt").size();
             // Inverting guarantees that each of the 20 bytes really changes. The headers stay
             // correct, so the file is still found and only reading it can fail.
             for (size_t i = 40; i < 60; ++i) z[data + i] = static_cast<char>(~z[data + i]);
         },
         true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.fault);
        const fs::path apk = tmp / (std::string(c.fault) + ".apk");
        // big.txt is listed first because FindSig returns the first header of its kind. small.txt
        // stays undamaged.
        qeltest::WriteZipPackage(apk, {{"big.txt", text}, {"small.txt", "fine"}});
        std::string zip = qeltest::ReadFile(apk);
        c.damage(zip);
        qeltest::WriteFile(apk, zip);
        UseApk(apk);
        // Created anew for each case, so a log line from an earlier case can't satisfy the check
        // below.
        qeltest::ConsoleCapture console;
        EXPECT_EQ(ApkUtils::IsFileExist("big.txt", false), c.exists);
        EXPECT_TRUE(ApkUtils::GetFileContent("big.txt", false).empty());
        if (c.exists) {
            EXPECT_TRUE(console.Contains("cannot read the packaged file big.txt")) << c.fault;
        }
        // One bad member must not make the rest of the archive unreadable.
        qel::Bytes small = ApkUtils::GetFileContent("small.txt", false);
        EXPECT_EQ(std::string(small.begin(), small.end()), "fine");
    }
}

// A file that shrinks between the size and the content calls is a failed
// read, not a file padded with zeros.
TEST(PackageReader, file_shrinks_between_size_and_content) {
    qeltest::TempDir tmp("shrink");
    qeltest::WriteDirPackage(tmp / "pkg", {{"log.txt", "1234567890"}});
    Application::platform = RuntimePlatform::LinuxPlayer;
    Application::streamingAssetsPath = (tmp / "pkg").string();
    ASSERT_TRUE(ApkUtils::IsFileExist("log.txt", false));
    void* lib = dlopen(ApkUtils::LibraryPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr);
    auto size = reinterpret_cast<DllAUGetFileSizeFn>(dlsym(lib, "DllAUGetFileSize"));
    auto read = reinterpret_cast<DllAUReadFileContentFn>(dlsym(lib, "DllAUReadFileContent"));
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(size("log.txt", 0), 10u);
    qeltest::WriteFile(tmp / "pkg/log.txt", "1234");
    std::string buffer(10, '#');
    // The size call promised 10 bytes but only 4 are left, so the read reports 0 for failure.
    EXPECT_EQ(read("log.txt", reinterpret_cast<uint8_t*>(buffer.data()), 0), 0);
    // The buffer is cleared on failure, and its old filling is gone. By itself it looks like ten
    // bytes of content, so callers have to check the return value.
    EXPECT_EQ(buffer, std::string(10, '\0'));
    // Asking for the size again picks up the shorter file, after which the read returns 1. Only
    // the first four bytes are compared because the rest lies beyond that size.
    ASSERT_EQ(size("log.txt", 0), 4u);
    EXPECT_EQ(read("log.txt", reinterpret_cast<uint8_t*>(buffer.data()), 0), 1);
    EXPECT_EQ(buffer.substr(0, 4), "1234");
    dlclose(lib);
}

TEST(PackageMissing, NoPackageMeansNothingIsPackaged) {
    qeltest::TempDir tmp("nopkg");
    Application::platform = RuntimePlatform::Android;
    Application::dataPath = (tmp / "absent.apk").string();
    QELDef::InitResSetting();
    EXPECT_FALSE(FileUtils::IsResInApp("config.json"));
    // Returns 0 when there is no archive to open, where the other tests expect a nonzero value.
    EXPECT_EQ(ApkUtils::CreateInstance(), 0);

    qeltest::WriteFile(tmp / "not-a-zip.apk", "garbage");
    Application::dataPath = (tmp / "not-a-zip.apk").string();
    // Now the archive path exists but is no ZIP file, and the answer has to stay a plain "not
    // found".
    EXPECT_FALSE(FileUtils::IsResInApp("config.json"));
}

}  // namespace
