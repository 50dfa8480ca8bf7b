// File access under the persistent roots: R (resource directory) and D
// (data directory).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>

#include "common/KillDuringWrite.h"
#include "common/TempDir.h"
#include "core/QELDef.h"
#include "engine/device.h"
#include "support/BinaryUtils.h"
#include "support/FileUtils.h"
#include "support/PersistFileUtils.h"

namespace fs = std::filesystem;
using engine::Application;
using qel::BinaryUtils;
using qel::Bytes;
using qel::PersistFileUtils;
using qeltest::ReadFile;
using qeltest::WriteFile;

namespace {

// The fixture gives each test its own temporary directory, with the persistent root under persist
// and an empty package directory beside it. Tests plant and inspect files through the raw helpers
// ReadFile and WriteFile, and use the classes under test for the other half, so a writer and a
// reader that share the same mistake about a root can't hide it from each other.
class FilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Application::platform = engine::RuntimePlatform::LinuxPlayer;
        Application::persistentDataPath = (tmp / "persist").string();
        Application::streamingAssetsPath = (tmp / "package").string();
        fs::create_directories(tmp / "package");
        // Runs last because the platform and both paths must already point into this test's
        // directory. Those settings are static and outlive a test, so SetUp assigns them again
        // every time.
        QELDef::InitResSetting();
    }
    // Joins by plain concatenation, so DataResPathNoFileProtocol() has to end with a slash:
    // R("a/res.txt") adds none. The crash directory check relies on the same thing when it appends
    // "__crash__" to R().
    fs::path R(const std::string& rel = "") const {
        return fs::path(QELDef::DataResPathNoFileProtocol() + rel);
    }
    // Unlike R, this inserts the slash itself, because DataPath() is joined without relying on one
    // at its end.
    fs::path D(const std::string& rel = "") const { return fs::path(QELDef::DataPath() + "/" + rel); }
    // Copies by iterator range, so zero bytes inside the string survive and no terminator is
    // added: B("\x01\x02") holds exactly two bytes.
    static Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }
    qeltest::TempDir tmp{"files"};
};

// Every writer gets a distinct relative name, and the raw reads then show which root it used.
// FileUtils::WriteRes and PersistFileUtils land under R, while FileUtils::WriteFile and
// BinaryUtils land under D. A staged bundle goes under R too, below the extra directory
// __tmp__res__.
TEST_F(FilesTest, EachClassResolvesAgainstItsRoot) {
    FileUtils::WriteRes("a/res.txt", std::string("r"));
    FileUtils::WriteFile("a/file.txt", std::string("d"));
    PersistFileUtils::Instance().WriteToFile("b/persist.txt", "p");
    BinaryUtils::Instance().WriteFile("b/binary.bin", B("\x01\x02"));
    PersistFileUtils::Instance().CreateBundleFile("c/bundle.bytes", B("bundle"));
    PersistFileUtils::Instance().CreateTmpBundleFile("c/staged.bytes", B("staged"));

    EXPECT_EQ(ReadFile(R("a/res.txt")), "r");
    EXPECT_EQ(ReadFile(D("a/file.txt")), "d");
    EXPECT_EQ(ReadFile(R("b/persist.txt")), "p");
    EXPECT_EQ(ReadFile(D("b/binary.bin")), "\x01\x02");
    EXPECT_EQ(ReadFile(R("c/bundle.bytes")), "bundle");
    EXPECT_EQ(ReadFile(R("__tmp__res__/c/staged.bytes")), "staged");
    EXPECT_EQ(PersistFileUtils::Instance().GetCrashDirectory(), R().string() + "__crash__");

    EXPECT_TRUE(FileUtils::IsResInData("a/res.txt"));
    EXPECT_TRUE(FileUtils::IsFileInData("a/file.txt"));
    // The name a/res.txt exists under R only, so a false answer here shows that a lookup in D does
    // not fall back to R.
    EXPECT_FALSE(FileUtils::IsFileInData("a/res.txt"));
    EXPECT_TRUE(PersistFileUtils::Instance().ExistFile("c/bundle.bytes"));
    EXPECT_TRUE(BinaryUtils::Instance().ExistFile("b/binary.bin"));
    EXPECT_EQ(BinaryUtils::Instance().ReadFile("b/binary.bin"), B("\x01\x02"));
    EXPECT_EQ(PersistFileUtils::Instance().ReadBytes("b/persist.txt"), B("p"));

    // Copies across the roots create the destination's directory.
    EXPECT_TRUE(FileUtils::CopyRes2File("a/res.txt", "x/y/from-res.txt"));
    // The directory x/y was made under D by the copy before this one. Here it has to be made again
    // under R, as the roots are separate trees.
    EXPECT_TRUE(FileUtils::CopyFile2Res("a/file.txt", "x/y/from-file.txt"));
    EXPECT_TRUE(FileUtils::CopyRes("a/res.txt", "deep/er/copy.txt"));
    EXPECT_TRUE(BinaryUtils::Instance().CopyFile("b/binary.bin", "z/binary.bin"));
    EXPECT_EQ(ReadFile(D("x/y/from-res.txt")), "r");
    EXPECT_EQ(ReadFile(R("x/y/from-file.txt")), "d");
    EXPECT_EQ(ReadFile(R("deep/er/copy.txt")), "r");
    EXPECT_EQ(ReadFile(D("z/binary.bin")), "\x01\x02");
}

TEST_F(FilesTest, WritesReplaceAndCopiesOverwrite) {
    // The first content is longer than the second on purpose. A write that reused the file without
    // cutting it would leave "short" followed by the tail of the old text.
    FileUtils::WriteFile("f.txt", std::string("a much longer first content"));
    FileUtils::WriteFile("f.txt", std::string("short"));
    EXPECT_EQ(FileUtils::ReadFileStringInData("f.txt"), "short");
    FileUtils::WriteFile("g.txt", std::string("other"));
    // The source comes first and the destination second. The destination already exists here, and
    // the copy has to replace it rather than refuse.
    EXPECT_TRUE(FileUtils::CopyFile("g.txt", "f.txt"));
    EXPECT_EQ(FileUtils::ReadFileStringInData("f.txt"), "other");
    // No temporary sibling may remain beside the target once the writes and the copy have
    // finished.
    EXPECT_FALSE(fs::exists(D("f.txt.tmp")));
}

TEST_F(FilesTest, TextReadsDropAByteOrderMarkAndBytesKeepIt) {
    // Three bytes of UTF-8 byte-order mark followed by seven bytes of JSON, ten in all. The hex
    // escape ends at the brace, which is not a hex digit, so the literal needs no splitting.
    const std::string withBom = "\xEF\xBB\xBF{\"k\":1}";
    WriteFile(R("bom.json"), withBom);
    WriteFile(D("bom.json"), withBom);
    EXPECT_EQ(FileUtils::ReadResStringInData("bom.json"), "{\"k\":1}");
    // ReadResString is not limited to the data directory, but the package directory is empty in
    // this fixture, so the text can only come from R.
    EXPECT_EQ(FileUtils::ReadResString("bom.json"), "{\"k\":1}");
    EXPECT_EQ(FileUtils::ReadFileStringInData("bom.json"), "{\"k\":1}");
    EXPECT_EQ(FileUtils::ReadShareFileStringInData("bom.json"), "{\"k\":1}");
    EXPECT_EQ(PersistFileUtils::Instance().ReadFromFile("bom.json"), "{\"k\":1}");
    // The byte reader must return all ten bytes, mark included, because its callers may need the
    // exact file content, for instance to hash it.
    EXPECT_EQ(FileUtils::ReadResBytesInData("bom.json"), B(withBom));
}

// Each operation on a source that does not exist: a false or empty result,
// nothing created, nothing thrown.
TEST_F(FilesTest, MissingSourcesAreResultsNotErrors) {
    auto& persist = PersistFileUtils::Instance();
    auto& binary = BinaryUtils::Instance();
    // Wrapping every operation as a bool function lets one loop check them all, and the name
    // beside it tells which one failed. The lambdas hold persist and binary by reference, which
    // works because the table does not outlive this function.
    const std::pair<const char*, std::function<bool()>> cases[] = {
        {"DeleteRes", [] { return FileUtils::DeleteRes("none"); }},
        {"DeleteFile", [] { return FileUtils::DeleteFile("none"); }},
        {"CopyRes", [] { return FileUtils::CopyRes("none", "dst/x"); }},
        {"CopyFile", [] { return FileUtils::CopyFile("none", "dst/x"); }},
        {"CopyRes2File", [] { return FileUtils::CopyRes2File("none", "dst/x"); }},
        {"CopyFile2Res", [] { return FileUtils::CopyFile2Res("none", "dst/x"); }},
        {"DeleteResDirectory", [] { return FileUtils::DeleteResDirectory("none"); }},
        {"DeleteFileDirectory", [] { return FileUtils::DeleteFileDirectory("none"); }},
        {"CopyResDirectory", [] { return FileUtils::CopyResDirectory("none", "dst"); }},
        {"CopyFileDirectory", [] { return FileUtils::CopyFileDirectory("none", "dst"); }},
        {"CopyRes2FileDirectory", [] { return FileUtils::CopyRes2FileDirectory("none", "dst"); }},
        {"CopyFile2ResDirectory", [] { return FileUtils::CopyFile2ResDirectory("none", "dst"); }},
        {"RemoveFile", [&] { return persist.RemoveFile("none"); }},
        {"ExistFile", [&] { return persist.ExistFile("none"); }},
        {"Persist CopyFile", [&] { return persist.CopyFile("none", "dst/x"); }},
        {"CopyDirectory", [&] { return persist.CopyDirectory("none", "dst"); }},
        {"RemoveBundleDirectory", [&] { return persist.RemoveBundleDirectory("none"); }},
        {"Binary RemoveFile", [&] { return binary.RemoveFile("none"); }},
        {"Binary CopyFile", [&] { return binary.CopyFile("none", "dst/x"); }},
        {"Binary ExistFile", [&] { return binary.ExistFile("none"); }},
        {"IsResInData below a file",
         [] {
             // Here the parent of the path is a regular file, so the system reports "not a
             // directory" instead of "no such file". The lookup must treat both as absence. This
             // case creates R("plain"), which does not disturb the checks on dst below.
             FileUtils::WriteRes("plain", std::string("x"));
             return FileUtils::IsResInData("plain/child");
         }},
    };
    for (const auto& [name, op] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(op());
    }
    // The copies above name dst or something below it as their destination. Both roots are checked
    // because some copies cross from one to the other. A copy that made the destination directory
    // before looking at its source would be caught here.
    EXPECT_FALSE(fs::exists(R("dst")));
    EXPECT_FALSE(fs::exists(D("dst")));
    // The byte readers and ReadFromFile return a result that tests as false when there is no file.
    // The FileUtils string readers return a plain empty string instead, so their callers can't
    // tell the missing file apart by the result alone.
    EXPECT_FALSE(FileUtils::ReadResBytesInData("none"));
    EXPECT_FALSE(FileUtils::ReadFileBytesInData("none"));
    EXPECT_FALSE(FileUtils::ReadShareFileBytesInData("none"));
    EXPECT_EQ(FileUtils::ReadResStringInData("none"), "");
    EXPECT_EQ(FileUtils::ReadFileStringInData("none"), "");
    EXPECT_FALSE(persist.ReadFromFile("none"));
    EXPECT_FALSE(persist.ReadBytes("none"));
    EXPECT_FALSE(binary.ReadFile("none"));
}

// The counterpart of the missing-source test: here the path exists but is of the wrong kind, or
// lies below a file. Such errors must be thrown as filesystem_error, since a quiet false would
// look just like absence.
TEST_F(FilesTest, OtherFileSystemErrorsReachTheCaller) {
    // The same names are planted under R and D because the cases below go through functions of
    // both roots.
    fs::create_directories(R("a_directory/inner"));
    fs::create_directories(D("a_directory/inner"));
    WriteFile(R("a_file"), "x");
    WriteFile(D("a_file"), "x");
    auto& persist = PersistFileUtils::Instance();
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"read a directory", [] { FileUtils::ReadResStringInData("a_directory"); }},
        {"read bytes of a directory", [] { FileUtils::ReadFileBytesInData("a_directory"); }},
        {"delete a directory as a file", [] { FileUtils::DeleteRes("a_directory"); }},
        {"copy a directory as a file", [] { FileUtils::CopyFile("a_directory", "copy"); }},
        {"copy over a directory", [] { FileUtils::CopyRes("a_file", "a_directory"); }},
        {"write below a file", [] { FileUtils::WriteRes("a_file/child.txt", std::string("x")); }},
        {"write over a directory", [] { FileUtils::WriteFile("a_directory", std::string("x")); }},
        {"bundle over a directory", [&] { persist.CreateBundleFile("a_directory", B("x")); }},
        {"list a file", [] { FileUtils::ListFiles("a_file"); }},
        {"copy a file as a directory", [&] { persist.CopyDirectory("a_file", "dst"); }},
        {"delete a file as a directory", [] { FileUtils::DeleteFileDirectory("a_file"); }},
    };
    for (const auto& [name, op] : cases) {
        SCOPED_TRACE(name);
        EXPECT_THROW(op(), fs::filesystem_error);
    }
    // The operations that failed must also have left their targets alone, so the directory still
    // has its child and the file its content.
    EXPECT_TRUE(fs::is_directory(R("a_directory/inner")));
    EXPECT_EQ(ReadFile(R("a_file")), "x");
}

TEST_F(FilesTest, PermissionDeniedReachesTheCaller) {
    // For the superuser the locked directory would open normally, and the expected exceptions
    // would not come.
    if (geteuid() == 0) GTEST_SKIP() << "root ignores file permissions";
    fs::create_directories(D("locked"));
    WriteFile(D("locked/secret.txt"), "x");
    // Without search permission on the directory, nothing inside it can be looked up. Even the
    // question whether a file exists has no answer then, which is why IsFileInData has to throw
    // instead of returning false.
    fs::permissions(D("locked"), fs::perms::none);
    EXPECT_THROW(FileUtils::ReadFileStringInData("locked/secret.txt"), fs::filesystem_error);
    EXPECT_THROW(FileUtils::IsFileInData("locked/secret.txt"), fs::filesystem_error);
    EXPECT_THROW(FileUtils::WriteFile("locked/new.txt", std::string("x")), fs::filesystem_error);
    // Gives the owner access again, because the content of a locked directory can't be listed or
    // removed during cleanup. The EXPECT macros do not leave the function, so this line is reached
    // even after one of them has failed.
    fs::permissions(D("locked"), fs::perms::owner_all);
}

TEST_F(FilesTest, ListFilesGivesTheNamesOfTheFilesOnly) {
    // The result is a JSON array in a string. A directory that does not exist and one that is
    // empty both give "[]", with no exception.
    EXPECT_EQ(FileUtils::ListFiles("no_such_dir"), "[]");
    fs::create_directories(D("empty"));
    EXPECT_EQ(FileUtils::ListFiles("empty"), "[]");

    WriteFile(D("two/a.txt"), "a");
    WriteFile(D("two/b.txt"), "b");
    WriteFile(D("two/sub/c.txt"), "c");
    // The order of a directory listing is unspecified, so the expected text is built by walking
    // the same directory instead of assuming sorted names.
    std::string expected = "[";
    for (const auto& e : fs::directory_iterator(D("two"))) {
        if (!e.is_regular_file()) continue;
        // While only the opening bracket is there the length is 1, so the first name gets no comma
        // and each later one does.
        if (expected.size() > 1) expected += ",";
        expected += "\"" + e.path().filename().string() + "\"";
    }
    expected += "]";
    const std::string listed = FileUtils::ListFiles("two");
    EXPECT_EQ(listed, expected);
    // Checks the result against literal text as well, in either order, so a mistake in the loop
    // above can't pass unnoticed. The subdirectory sub and the file c.txt in it must not appear.
    EXPECT_TRUE(listed == "[\"a.txt\",\"b.txt\"]" || listed == "[\"b.txt\",\"a.txt\"]") << listed;

    WriteFile(R("res/no extension"), "x");
    // PersistFileUtils lists below R, while FileUtils::ListFiles above listed below D. The name
    // also shows that a space and a missing extension are kept as they are.
    EXPECT_EQ(PersistFileUtils::Instance().ListFiles("res"), "[\"no extension\"]");
}

TEST_F(FilesTest, CopyDirectoryMergesBackgroundDownloadsIntoTheResourceDirectory) {
    auto& persist = PersistFileUtils::Instance();
    WriteFile(R("kept.txt"), "only in R");
    WriteFile(R("ui/old.bytes"), "old");
    // This name exists on both sides, so the staged copy must win. old.bytes exists only at the
    // destination and must survive, which a copy that replaced the whole ui directory would break.
    WriteFile(R("ui/shared.bytes"), "stale");
    WriteFile(R("__tmp__/ui/shared.bytes"), "fresh");
    WriteFile(R("__tmp__/ui/deeper/new.bytes"), "new");
    WriteFile(R("__tmp__/version.json"), "{}");

    // The empty destination means R itself, so the source lies inside the destination and its
    // files move up one level: __tmp__/ui/shared.bytes lands on ui/shared.bytes.
    EXPECT_TRUE(persist.CopyDirectory("__tmp__", ""));
    EXPECT_EQ(ReadFile(R("kept.txt")), "only in R");
    EXPECT_EQ(ReadFile(R("ui/old.bytes")), "old");
    EXPECT_EQ(ReadFile(R("ui/shared.bytes")), "fresh");
    EXPECT_EQ(ReadFile(R("ui/deeper/new.bytes")), "new");
    EXPECT_EQ(ReadFile(R("version.json")), "{}");
    EXPECT_EQ(ReadFile(R("__tmp__/ui/shared.bytes")), "fresh");  // the source is untouched
    // The directory still holds files and subdirectories, so the removal has to be recursive.
    EXPECT_TRUE(persist.RemoveBundleDirectory("__tmp__"));
    EXPECT_FALSE(fs::exists(R("__tmp__")));
}

// A copy into the source's own subtree copies what was there, once.
TEST_F(FilesTest, copy_into_own_subtree) {
    WriteFile(D("tree/a.txt"), "a");
    WriteFile(D("tree/sub/b.txt"), "b");
    // The destination is created inside the tree that is being copied. A copy that listed
    // directories as it went would meet backup, copy it into itself and go on deeper. The source
    // therefore has to be listed before the destination appears.
    EXPECT_TRUE(FileUtils::CopyFileDirectory("tree", "tree/sub/backup"));
    EXPECT_EQ(ReadFile(D("tree/sub/backup/a.txt")), "a");
    EXPECT_EQ(ReadFile(D("tree/sub/backup/sub/b.txt")), "b");
    EXPECT_FALSE(fs::exists(D("tree/sub/backup/sub/backup")));
    // Source and destination are the same files here. Opening the destination for writing would
    // empty the source before it was read, so the content is checked again afterwards.
    EXPECT_TRUE(FileUtils::CopyFileDirectory("tree", "tree"));
    EXPECT_EQ(ReadFile(D("tree/a.txt")), "a");
}

TEST(Md5, StandardDigestAsLowerCaseHex) {
    // The third input contains a zero byte at its start and therefore needs an explicit length. It
    // catches a hash that stops at a terminator or goes wrong on bytes above 0x7f.
    const std::pair<std::string, const char*> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {std::string("\x00\xff\x10", 3), "481e4551ec039aada760901cf52b1917"},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
    };
    // The string and the byte overload must agree, so both are checked with the same input.
    for (const auto& [input, digest] : cases) {
        EXPECT_EQ(PersistFileUtils::GetMd5Hash(input), digest);
        EXPECT_EQ(PersistFileUtils::GetMd5Hash(Bytes(input.begin(), input.end())), digest);
    }
}

TEST_F(FilesTest, CreateBundleFileTruncatesAStrayTmp) {
    WriteFile(R("ui/atlas.bytes"), "old");
    // The leftover is longer than "new", so opening it without truncation would carry its tail
    // into the finished bundle.
    WriteFile(R("ui/atlas.bytes.tmp"), "left over by a crash, longer than the new content");
    PersistFileUtils::Instance().CreateBundleFile("ui/atlas.bytes", B("new"));
    EXPECT_EQ(ReadFile(R("ui/atlas.bytes")), "new");
    EXPECT_FALSE(fs::exists(R("ui/atlas.bytes.tmp")));
}

// A writer killed at any moment leaves the target with the old or the
// complete new content, never a mix or a truncation; both outcomes must be
// seen, or the kills missed the write.
TEST_F(FilesTest, KilledWriterLeavesOldOrNewContent) {
    // Each string is 4 << 20 = 4194304 bytes, which makes the write last long enough for a kill to
    // land inside it. The two differ at every position, so a mixture or a cut file equals neither.
    const std::string a(4 << 20, 'a'), b(4 << 20, 'b');
    auto out =
        qeltest::KillDuringWrite([&] { PersistFileUtils::Instance().CreateBundleFile("big.bytes", B(a)); },
                                 [&] { PersistFileUtils::Instance().CreateBundleFile("big.bytes", B(b)); },
                                 [&] {
                                     // The file is read once and compared twice, so both
                                     // comparisons see the same content. The result is 0 for the
                                     // old content, 1 for the new and 2 for anything else.
                                     const std::string now = ReadFile(R("big.bytes"));
                                     return now == a ? 0 : now == b ? 1 : 2;
                                 },
                                 [&] { return std::to_string(ReadFile(R("big.bytes")).size()) + " bytes"; });
    EXPECT_EQ(out.torn, "");
    // No old content in any round would mean that the kills came too late, and no new content that
    // they came too early. In either case the test would have proved nothing about an interrupted
    // write.
    EXPECT_GT(out.sawOld, 0) << out.rounds << " rounds";
    EXPECT_GT(out.sawNew, 0) << out.rounds << " rounds";
}

}  // namespace
