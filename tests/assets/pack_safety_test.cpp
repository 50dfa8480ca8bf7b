// The content build tool against hostile options and source trees: it never
// destroys what it reads, never leaves a half-written output, and never
// skips or crashes silently.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "apps/qel-pack/Pack.h"
#include "fixtures.h"

namespace fs = std::filesystem;
using assetfix::PackedTree;

namespace {

using assetfix::Snapshot;

// Small valid tree with a text, an image, a script and a configuration; each test adds the one
// fault it is about.
void WriteSmallGame(const PackedTree& t) {
    t.Write("config.json", R"({"version": "1.0"})");
    t.Write("assets/ui/a.txt", "alpha");
    t.Write("assets/ui/b.png", assetfix::Png(2, 2, {9, 9, 9, 255}));
    t.Write("src/main.lua", "print('main')");
}

// All outputs land inside t.dir, so a Snapshot of t.dir sees the source and the outputs together.
// The paths reach the shell unquoted and must hold no spaces.
std::string Args(const PackedTree& t) {
    return t.src().string() + " -q -o " + t.out().string() + " --package-dir " + t.pkg().string() +
           " --apk " + (t.dir / "game.apk").string();
}

// Nothing but the expected entries beside the outputs: no staging leftovers.
std::vector<std::string> Leftovers(const fs::path& dir) {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".qelpack-") != std::string::npos)
            out.push_back(e.path().filename().string());
    return out;
}

}  // namespace

TEST(QelPackSafety, PlatformNamesThatAreNotAPlainFolderTouchNothing) {
    PackedTree t;
    WriteSmallGame(t);
    std::string log;
    ASSERT_EQ(assetfix::RunPackCommand(Args(t), &log), 0) << log;
    // A file the tool did not make, so that clearing the output folder would show up in the
    // snapshot.
    qeltest::WriteFile(t.out() / "mine.txt", "keep me");
    auto before = Snapshot(t.dir.path());
    // Each name passes through the shell: the fourth arrives as a\b and the last, a pair of
    // quotes, as an empty argument. The exit status must be exactly 1, so a crash does not count
    // as a refusal.
    for (const char* name : {"..", ".", "a/b", "a\\\\b", "''"}) {
        EXPECT_EQ(assetfix::RunPackCommand(Args(t) + " -p " + name, &log), 1) << name;
        EXPECT_NE(log.find("bad platform name"), std::string::npos) << name << ": " << log;
        EXPECT_EQ(Snapshot(t.dir.path()), before) << name << ": nothing may change";
    }
}

// Each case makes one output equal to, inside or around the source, some spelled in ways a plain
// string comparison would miss, such as a trailing slash or a `..` step.
TEST(QelPackSafety, OutputsOverlappingTheSourceTreeAreRefused) {
    struct Case {
        const char* fault;
        std::string option;
    };
    PackedTree t;
    WriteSmallGame(t);
    const std::string src = t.src().string(), out = t.out().string();
    // source_inside_out takes the parent of src as the output folder, where replacing the output
    // would take the source with it.
    Case cases[] = {
        {"package_dir_is_source", src + " -o " + out + " --package-dir " + src},
        {"package_dir_inside_source", src + " -o " + out + " --package-dir " + src + "/assets/pkg"},
        {"out_is_source", src + " -o " + src + "/"},
        {"source_inside_out", src + " -o " + t.dir.str()},
        {"apk_inside_source", src + " -o " + out + " --apk " + src + "/src/game.apk"},
        {"package_dir_via_dot_dot", src + " -o " + out + " --package-dir " + src + "/assets/../src"},
    };
    auto before = Snapshot(t.src());
    for (auto& c : cases) {
        std::string log;
        EXPECT_EQ(assetfix::RunPackCommand(c.option, &log), 1) << c.fault;
        EXPECT_NE(log.find("overlaps the source tree"), std::string::npos) << c.fault << ": " << log;
        EXPECT_EQ(Snapshot(t.src()), before) << c.fault << ": the source must stay whole";
    }
    // Four of the cases name this valid folder with -o, so its absence shows that a refused run
    // puts nothing there.
    EXPECT_FALSE(fs::exists(t.out()));
}

TEST(QelPackSafety, AFailureLateInTheBuildLeavesThePreviousOutputWhole) {
    PackedTree t;
    WriteSmallGame(t);
    std::string log;
    ASSERT_EQ(assetfix::RunPackCommand(Args(t), &log), 0) << log;
    auto before = Snapshot(t.dir.path());
    // Changes the input so that a new build would differ; with the old input a wrongly replaced
    // output would look the same.
    t.Write("assets/ui/a.txt", "changed");
    // Everything else is built before the zip, whose folder cannot be made.
    qeltest::WriteFile(t.dir / "blocker", "a file, not a folder");
    // The same outputs as Args, except that the parent of the zip is a regular file, so creating
    // it must fail.
    std::string args = t.src().string() + " -q -o " + t.out().string() + " --package-dir " +
                       t.pkg().string() + " --apk " + (t.dir / "blocker" / "game.apk").string();
    EXPECT_EQ(assetfix::RunPackCommand(args, &log), 1) << log;
    EXPECT_NE(log.find("qel-pack: error: "), std::string::npos) << log;
    auto after = Snapshot(t.dir.path());
    // Takes the test's own two edits out of the comparison; blocker was made after the first
    // snapshot, so it is in `after` alone.
    after.erase("src/assets/ui/a.txt");
    after.erase("blocker");
    before.erase("src/assets/ui/a.txt");
    EXPECT_EQ(after, before) << "the previous output must stay as it was";
    EXPECT_TRUE(Leftovers(t.dir.path()).empty());

    // And a good run replaces it, without leftovers either.
    ASSERT_EQ(assetfix::RunPackCommand(Args(t), &log), 0) << log;
    EXPECT_EQ(qeltest::ReadFile(t.pkg() / "Bundles/Linux/version.json"),
              qeltest::ReadFile(t.resDir() / "version.json"));
    EXPECT_TRUE(Leftovers(t.dir.path()).empty());
    EXPECT_TRUE(Leftovers(t.out()).empty());
}

TEST(QelPackSafety, SymbolicLinksInsideTheTreeArePackedOthersAreErrors) {
    {
        PackedTree t;
        WriteSmallGame(t);
        t.Write("shared/text/c.txt", "shared text");
        // A relative target is resolved from the folder of the link: two steps up from assets/ui
        // is the root of the source tree, so this reaches shared/text, outside assets but still
        // inside the tree.
        fs::create_directory_symlink("../../shared/text", t.src() / "assets/ui/linked");
        fs::create_symlink("a.txt", t.src() / "assets/ui/alias.txt");
        ASSERT_NO_THROW(t.Pack());
        std::string cat = qeltest::ReadFile(t.resDir() / "version.json");
        // Linked files are listed under the path of the link, not of the target, with the usual
        // .bytes suffix.
        EXPECT_NE(cat.find("\"ui/linked/c.txt.bytes\""), std::string::npos) << cat;
        EXPECT_NE(cat.find("\"ui/alias.txt.bytes\""), std::string::npos) << cat;
    }
    qeltest::TempDir outside("outside");
    qeltest::WriteFile(outside / "secret.txt", "not part of the game");
    // Relative targets start from assets/ui: `.` makes the link point at the folder that holds it,
    // so following it would never end, and nowhere.txt does not exist. The absolute targets lead
    // into the other temporary folder.
    struct Case {
        const char* fault;
        std::string target;
        bool directory;
        const char* message;
    } cases[] = {
        {"link_leaves_tree", (outside / "secret.txt").string(), false, "leaves the source tree"},
        {"dir_link_leaves_tree", outside.str(), true, "leaves the source tree"},
        {"link_loops", ".", true, "loops back"},
        {"link_dangles", "nowhere.txt", false, "loops or leads nowhere"},
    };
    for (auto& c : cases) {
        PackedTree t;
        WriteSmallGame(t);
        if (c.directory)
            fs::create_directory_symlink(c.target, t.src() / "assets/ui/link");
        else
            fs::create_symlink(c.target, t.src() / "assets/ui/link.txt");
        std::string log;
        EXPECT_EQ(assetfix::RunPackCommand(t.src().string() + " -o " + t.out().string(), &log), 1) << c.fault;
        EXPECT_NE(log.find(c.message), std::string::npos) << c.fault << ": " << log;
        EXPECT_FALSE(fs::exists(t.out())) << c.fault;
    }
}

TEST(QelPackSafety, BadNamesDeepJsonAndHugeFilesGiveAClearError) {
    // The byte 0xff cannot occur in UTF-8, and 0xc3 opens a two-byte sequence that the dot does
    // not finish; the script's message must show that byte in escaped form. The nested texts are
    // also unbalanced, but the depth limit is met at level 512, long before the missing brackets
    // matter.
    struct Case {
        const char* fault;
        std::string file;
        std::string content;
        const char* message;
    } cases[] = {
        {"name_not_utf8", "assets/bad\xff.txt", "x", "file name is not UTF-8: "},
        {"script_name_not_utf8", "src/m\xc3.lua", "x", "m\\xC3.lua"},
        {"json_nested_50000_deep", "assets/deep.prefab", "{\"a\":" + std::string(50000, '[') + "]}",
         "JSON nested deeper than 512 levels"},
        {"policy_nested_deep", "policy.json", std::string(5000, '['), "JSON nested deeper than"},
    };
    for (auto& c : cases) {
        PackedTree t;
        WriteSmallGame(t);
        t.Write(c.file, c.content);
        std::string log;
        EXPECT_EQ(assetfix::RunPackCommand(t.src().string() + " -o " + t.out().string(), &log), 1) << c.fault;
        EXPECT_NE(log.find(c.message), std::string::npos) << c.fault << ": " << log;
        EXPECT_FALSE(fs::exists(t.out())) << c.fault;
    }
}

// Large stored assets stream through a small memory limit; a large file
// that must be parsed ends as an error message, never an abort.
TEST(QelPackSafety, LargeFilesStreamAndRunningOutOfMemoryIsAnError) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizers reserve more address space than the limit allows";
#endif
    // Seeking to size - 1 and writing one byte gives a file of exactly `size` bytes, so size must
    // be at least 1.
    auto sparse = [](const fs::path& file, std::streamoff size) {
        fs::create_directories(file.parent_path());
        std::ofstream f(file, std::ios::binary);
        f.seekp(size - 1);
        f.put('x');  // sparse: costs no disk until copied
    };
    // About 117 MiB of address space, well under the 300 MiB files below, so a build that loaded
    // one whole would fail.
    const std::string limit = "ulimit -v 120000; ";  // KiB
    {
        PackedTree t;
        WriteSmallGame(t);
        sparse(t.src() / "assets/big/huge.bytes", 300ll << 20);
        std::string log;
        ASSERT_EQ(assetfix::RunPackCommand(t.src().string() + " -q -o " + t.out().string(), &log, limit), 0)
            << log;
        // Strictly larger, since the bundle holds the file's bytes and its own framing.
        EXPECT_GT(fs::file_size(t.resDir() / "big/huge.bytes.bytes"), 300ull << 20);
        std::string cat = qeltest::ReadFile(t.resDir() / "version.json");
        EXPECT_NE(cat.find("\"big/huge.bytes.bytes\""), std::string::npos);
    }
    {
        PackedTree t;
        WriteSmallGame(t);
        sparse(t.src() / "assets/big/huge.prefab", 300ll << 20);
        std::string log;
        EXPECT_EQ(assetfix::RunPackCommand(t.src().string() + " -o " + t.out().string(), &log, limit), 1)
            << log;
        EXPECT_NE(log.find("qel-pack: error: out of memory"), std::string::npos) << log;
        EXPECT_FALSE(fs::exists(t.out()));
    }
}

TEST(QelPackSafety, GlobMatchingIsBoundedWhateverThePattern) {
    struct Case {
        const char* pattern;
        std::string path;
        bool match;
    } cases[] = {
        {"ui/**", "ui/a/b.png", true},
        {"ui/**", "uix/a", false},
        {"**/x.lua", "x.lua", true},
        {"**/x.lua", "a/b/x.lua", true},
        {"src/*.lua", "src/a.lua", true},
        {"src/*.lua", "src/a/b.lua", false},
        {"a?c", "abc", true},
        {"a?c", "a/c", false},
        {"a**b", "a/x/b", true},
        {"", "", true},
        {"*", "", true},
        {"**a**a**a**a**a**a**a**a**a**a**b", std::string(60, 'a'), false},
        {"**a**a**a**a**a**a**a**a**a**a**b", std::string(60, 'a') + "b", true},
        {"*a*a*a*a*a*a*a*a*a*a*a*b", std::string(80, 'a'), false},
    };
    // There is no timer: with ten `**a` before the final `**b` and sixty letters a, a matcher that
    // tried each placement would face about 75 billion of them, and the test would seem to hang.
    for (auto& c : cases)
        EXPECT_EQ(qelpack::GlobMatch(c.pattern, c.path), c.match) << c.pattern << " ~ " << c.path;
}
