// Packaged files read by the engine from an .apk: damaged members are
// errors, never a short or garbled success.
#include <gtest/gtest.h>

#include "apps/qel-pack/ZipWriter.h"
#include "common/TempDir.h"
#include "engine/assets/package_file.h"

TEST(PackageFile, CorruptOrOversizedZipMembersAreErrors) {
    qeltest::TempDir tmp("package-file");
    std::string text;
    // 7919 shares no factor with 1000, so the numbers do not repeat within 1000 lines, and about
    // 810 are enough here. The text compresses but still leaves plenty of data to damage.
    for (int i = 0; text.size() < 8000; ++i) text += "entry " + std::to_string(i * 7919 % 1000) + "\n";
    const std::string apk = (tmp / "game.apk").string();
    qelpack::WriteZip(apk, {{"assets/big.txt", text}});
    engine::Result<std::string> read = engine::ReadPackageFile("jar:file://" + apk + "!/assets/big.txt");
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read.value(), text);

    std::string zip = qeltest::ReadFile(apk);
    const size_t local = zip.find(std::string("PK\x03\x04", 4));
    const size_t central = zip.find(std::string("PK\x01\x02", 4));
    // The first damage falls 50 bytes into the compressed data, after the 30 fixed bytes of the
    // local header and the 14 of the name assets/big.txt; inverting 16 bytes makes sure that each
    // one changes. The second hits the uncompressed size, at offset 24 of a central directory
    // entry.
    struct Case {
        const char* fault;
        size_t at;
        int span;
    } cases[] = {
        {"corrupt_compressed_data", local + 30 + 14 + 50, 16},
        {"size_smaller_than_the_data", central + 24, 0},
    };
    for (auto& c : cases) {
        std::string damaged = zip;
        for (int i = 0; i < c.span; ++i) damaged[c.at + i] = static_cast<char>(~damaged[c.at + i]);
        // Little-endian 16, while the data unpacks to at least 8000 bytes.
        if (std::string(c.fault) == "size_smaller_than_the_data")
            damaged.replace(c.at, 4, std::string("\x10\0\0\0", 4));
        qeltest::WriteFile(tmp / "damaged.apk", damaged);
        engine::Result<std::string> damagedRead =
            engine::ReadPackageFile("jar:file://" + (tmp / "damaged.apk").string() + "!/assets/big.txt");
        ASSERT_FALSE(damagedRead) << c.fault;
        EXPECT_FALSE(damagedRead.error().message.empty()) << c.fault;
    }
}
