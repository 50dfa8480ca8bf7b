// Opening, loading and unloading bundles; the archive reader against bad input.
#include <gtest/gtest.h>

#include "apps/qel-pack/ZipWriter.h"
#include "engine/assets/archive.h"
#include "engine/assets/audio.h"
#include "engine/assets/bundle.h"
#include "engine/player.h"
#include "engine/resources.h"
#include "engine/scene.h"
#include "engine/threads.h"
#include "fixtures.h"

using namespace engine;
using assetfix::ConsoleRecorder;

namespace {

// The bundle's name is stored inside its bytes, apart from the file name. Tests that write this
// content to several files therefore get bundles with one and the same name.
std::string TwoObjectBundle(const std::string& name = "ui/a.bytes") {
    BundleWriter w;
    w.Add("hello", "TextAsset", "hello text");
    w.Add("pic", "Texture2D", assetfix::Png(2, 2, {9, 9, 9, 255}));
    return w.Finish(name);
}

// Exists only to be attached to an object, so that a test has a component on which to start a
// task.
class Host : public MonoBehaviour {
    ENGINE_OBJECT(Host)
};
ENGINE_DEFINE_TYPE(Host, MonoBehaviour)

struct PlayerFixture : ::testing::Test {
    PlayerFixture() {
        PlayerConfig cfg;
        cfg.openPrefs = false;
        player = std::make_unique<Player>(cfg);
    }
    ~PlayerFixture() override {
        // Background work has to end before the bundles are unloaded. Both steps run while the
        // player and the directory still exist, since members are destroyed after this body.
        // Loaded bundles are reachable through static calls, so one left open would keep its name
        // taken in the next test.
        WorkerPool::Shared().WaitIdle();
        AssetBundle::UnloadAllAssetBundles(true);
    }
    std::unique_ptr<Player> player;
    qeltest::TempDir dir{"bundles"};
};

}  // namespace

namespace {

// Filled in by the coroutine through a pointer, so it must outlive the task. The finished flag is
// set last; once it is seen, the other fields hold their final values.
struct AsyncResult {
    std::shared_ptr<AssetBundle> bundle;
    AssetPtr text;
    std::vector<AssetPtr> all;
    bool finished = false;
    std::thread::id doneThread;
};

// Parameters by value: the coroutine frame outlives the caller's statement.
// Awaited predicates capture by reference: GCC 12 mishandles owning captures
// in a co_await operand's temporary (destroys them twice).
Task OpenAndLoad(std::string path, AsyncResult* r) {
    // The requests are locals of the coroutine, so they live in its frame and the references
    // captured by the predicates stay valid while it is suspended.
    auto req = AssetBundle::LoadFromFileAsync(path);
    co_await Until{[&req] { return req->isDone(); }};
    r->bundle = req->assetBundle();
    // Leaving here keeps the finished flag false, so a bundle that failed to open shows up as a
    // failed assertion in the test.
    if (!r->bundle) co_return;
    // The object was added as "hello"; asking in capitals checks that the lookup ignores case.
    auto load = r->bundle->LoadAssetAsync("HELLO", TextAsset::StaticType());
    co_await Until{[&load] { return load->isDone(); }};
    r->text = load->asset();
    auto loadAll = r->bundle->LoadAllAssetsAsync(Asset::StaticType());
    co_await Until{[&loadAll] { return loadAll->isDone(); }};
    r->all = loadAll->allAssets();
    r->doneThread = std::this_thread::get_id();
    r->finished = true;
}

}  // namespace

TEST_F(PlayerFixture, AsyncOpenAndLoadFinishOnTheMainThreadAndAwaitFromTasks) {
    qeltest::WriteFile(dir / "a.bytes", TwoObjectBundle());
    Host* host = GameObject::Create("host")->AddComponent<Host>();
    AsyncResult r;
    host->StartTask(OpenAndLoad((dir / "a.bytes").string(), &r));
    // Tasks advance only while frames run, and the short sleep gives the workers time between
    // them. The bound of 2000 rounds turns a load that never completes into a failure after some
    // two seconds or more, instead of a hang.
    for (int i = 0; i < 2000 && !r.finished; ++i) {
        player->RunFrames(1);
        if (!r.finished) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(r.finished);
    // The frames are run by this thread, so the coroutine must have been resumed here and not on a
    // worker.
    EXPECT_EQ(r.doneThread, std::this_thread::get_id());
    ASSERT_TRUE(r.text);
    EXPECT_EQ(std::static_pointer_cast<TextAsset>(r.text)->text(), "hello text");
    ASSERT_EQ(r.all.size(), 2u);
    EXPECT_EQ(r.all[0], r.text) << "an object loads once, whichever way";
    EXPECT_EQ(AssetBundle::FindLoaded("ui/a.bytes"), r.bundle);
}

TEST_F(PlayerFixture, AskingARunningRequestForItsResultFinishesItAtOnce) {
    qeltest::WriteFile(dir / "a.bytes", TwoObjectBundle());
    auto req = AssetBundle::LoadFromFileAsync((dir / "a.bytes").string());
    // Asking for the result must complete the request within this call, because no frame can
    // deliver a completion before it. The object request below is treated the same way.
    auto bundle = req->assetBundle();  // no frame has run
    ASSERT_TRUE(bundle);
    EXPECT_TRUE(req->isDone());
    auto load = bundle->LoadAssetAsync("pic", Texture2D::StaticType());
    auto tex = std::static_pointer_cast<Texture2D>(load->asset());
    ASSERT_TRUE(tex);
    EXPECT_EQ(tex->width(), 2);
    // Running frames afterwards lets the late completion arrive; the texture must still be the
    // same object and not a second copy.
    player->RunFrames(2);  // the posted completion finds the request finished
    EXPECT_EQ(load->asset(), tex);
    WorkerPool::Shared().WaitIdle();
}

TEST_F(PlayerFixture, UnloadKeepsOrDestroysLoadedObjects) {
    qeltest::WriteFile(dir / "a.bytes", TwoObjectBundle());
    auto bundle = AssetBundle::LoadFromFile((dir / "a.bytes").string());
    ASSERT_TRUE(bundle);
    auto text = bundle->LoadAsset<TextAsset>("hello");
    // With false, the bundle closes and its name is released, but the text already handed out
    // stays usable. The second half of the test unloads with true.
    bundle->Unload(false);
    EXPECT_FALSE(bundle->isLoaded());
    EXPECT_FALSE(bundle->LoadAsset<TextAsset>("pic")) << "file data is gone";
    EXPECT_FALSE(AssetBundle::FindLoaded("ui/a.bytes"));
    ASSERT_TRUE(text);
    EXPECT_FALSE(text->IsDestroyed());
    EXPECT_EQ(text->text(), "hello text");

    auto again = AssetBundle::LoadFromFile((dir / "a.bytes").string());
    ASSERT_TRUE(again) << "the name is free again";
    auto pic = again->LoadAsset<Texture2D>("pic");
    ASSERT_TRUE(pic);
    // The test still holds a pointer to the picture. Destruction must reach it all the same: the
    // pointer stays valid, while the object reports itself destroyed and its pixels are gone.
    AssetBundle::UnloadAllAssetBundles(true);
    EXPECT_TRUE(pic->IsDestroyed());
    EXPECT_TRUE(pic->pixels().empty());
    EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
}

TEST_F(PlayerFixture, UnloadUnusedAssetsFreesOnlyWhatNobodyHolds) {
    qeltest::WriteFile(dir / "a.bytes", TwoObjectBundle());
    auto bundle = AssetBundle::LoadFromFile((dir / "a.bytes").string());
    auto text = bundle->LoadAsset<TextAsset>("hello");
    // The result is dropped on purpose, which leaves the picture without a holder outside the
    // bundle. The clean-up should free that one object and keep the text, which is held here.
    bundle->LoadAsset<Texture2D>("pic");
    EXPECT_EQ(bundle->loadedObjectCount(), 2u);
    EXPECT_EQ(Resources::UnloadUnusedAssets(), 1u);
    EXPECT_EQ(bundle->loadedObjectCount(), 1u);
    // Comparing pointers shows that the survivor is still the cached object and was not loaded
    // again.
    EXPECT_EQ(bundle->LoadAsset<TextAsset>("hello"), text);
}

TEST_F(PlayerFixture, SecondBundleOfTheSameNameIsRefused) {
    qeltest::WriteFile(dir / "a.bytes", TwoObjectBundle());
    // The two files differ only in their path, so a refusal proves that the name inside the bundle
    // decides.
    qeltest::WriteFile(dir / "copy.bytes", TwoObjectBundle());
    ConsoleRecorder rec;
    auto first = AssetBundle::LoadFromFile((dir / "a.bytes").string());
    ASSERT_TRUE(first);
    EXPECT_FALSE(AssetBundle::LoadFromFile((dir / "copy.bytes").string()));
    EXPECT_EQ(rec.Errors("already loaded"), 1);
}

TEST_F(PlayerFixture, BundlesOpenFromZipPackagesAndFileUrls) {
    std::string apk = (dir / "game.apk").string();
    qelpack::WriteZip(apk, {{"assets/Bundles/Windows/ui/a.bytes", TwoObjectBundle()}});
    auto b = AssetBundle::LoadFromFile("jar:file://" + apk + "!/assets/Bundles/Windows/ui/a.bytes");
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->Contains("hello"));
    // Needed before the next open: the plain file carries the same bundle name and would be
    // refused while this one is loaded.
    b->Unload(true);
    qeltest::WriteFile(dir / "plain.bytes", TwoObjectBundle());
    EXPECT_TRUE(AssetBundle::LoadFromFile("file://" + (dir / "plain.bytes").string()));
    // Created after the successful opens, so the expected count of two covers just the missing zip
    // entry and the missing file.
    ConsoleRecorder rec;
    EXPECT_FALSE(AssetBundle::LoadFromFile("jar:file://" + apk + "!/assets/missing.bytes"));
    EXPECT_FALSE(AssetBundle::LoadFromFile((dir / "missing.bytes").string()));
    EXPECT_EQ(rec.Errors("Unable to open the bundle file"), 2);
}

namespace {

// Writes the lowest n bytes of v, least significant first: Le(258, 2) gives the bytes 02 01.
std::string Le(uint64_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    return s;
}

// A header whose table claims `count` entries in `tocSize` bytes, then `rest`.
std::string Header(uint32_t tocSize, uint32_t count, const std::string& rest, uint16_t version = 1) {
    // The fixed part is 16 bytes: four of magic, two of version, two zero bytes, four of table
    // size and four of entry count. Starting from a std::string keeps the zero bytes, which a C
    // string would end at.
    return std::string("QELB") + Le(version, 2) + Le(0, 2) + Le(tocSize, 4) + Le(count, 4) + rest;
}

}  // namespace

TEST_F(PlayerFixture, CorruptBundlesGiveNullAndAnErrorLine) {
    std::string good = TwoObjectBundle();
    std::string entryBeyondEnd = good;
    // First entry's length field: name "hello", type "TextAsset" after the bundle name.
    size_t lenAt = BundleArchive::kHeaderSize + 2 + 9 + 2 + 5 + 2 + 9 + 4 + 8;
    entryBeyondEnd.replace(lenAt, 8, Le(1ull << 40, 8));
    // The fault text serves as both file name and failure message. Among the cases, the huge count
    // claims far more entries than a 20-byte table can hold. The oversized table is 0xfffffff0
    // bytes long, so adding the 16 header bytes in 32-bit arithmetic would wrap to 0 and pass a
    // naive size check. The nameless archive has a table holding nothing but a name length of
    // zero.
    struct Case {
        const char* fault;
        std::string bytes;
    } cases[] = {
        {"empty_file", ""},
        {"wrong_magic", "QELX" + good.substr(4)},
        {"truncated_header", good.substr(0, 10)},
        {"truncated_table", good.substr(0, 40)},
        {"truncated_payload", good.substr(0, good.size() - 5)},
        {"entry_beyond_end", entryBeyondEnd},
        {"huge_entry_count", Header(20, 0xffffffffu, std::string(20, 'x'))},
        {"table_larger_than_file", Header(0xfffffff0u, 1, "")},
        {"unknown_version", Header(0, 0, "", 9)},
        {"nameless_archive", Header(2, 0, Le(0, 2))},
    };
    for (auto& c : cases) {
        // A fresh recorder for each case keeps the counts apart. The count is checked before the
        // asynchronous attempt, whose own error would otherwise be included.
        ConsoleRecorder rec;
        qeltest::WriteFile(dir / c.fault, c.bytes);
        EXPECT_FALSE(AssetBundle::LoadFromFile((dir / c.fault).string())) << c.fault;
        EXPECT_EQ(rec.Errors("Failed to read the bundle"), 1) << c.fault;
        auto req = AssetBundle::LoadFromFileAsync((dir / c.fault).string());
        EXPECT_FALSE(req->assetBundle()) << c.fault;
        EXPECT_TRUE(req->isDone());
    }
    WorkerPool::Shared().WaitIdle();
}

// The archive itself is well formed here, so it opens; the damage lies in the payloads and must
// surface one object at a time.
TEST_F(PlayerFixture, CorruptPayloadsGiveNullObjects) {
    BundleWriter w;
    w.Add("bad_png", "Texture2D", "\x89PNG\r\n\x1a\n-garbage");
    w.Add("huge_png", "Texture2D", [] {
        // A valid header claiming a 100000 x 100000 image: refused before allocating.
        std::string png = assetfix::Png(1, 1, {});
        // In a PNG the width and height follow the 8-byte signature and the 8 bytes of chunk
        // length and type, hence offset 16. The bytes 00 01 86 A0 are 100000, and the explicit
        // length is needed because the literal contains zeros.
        png.replace(16, 8, std::string("\x00\x01\x86\xa0\x00\x01\x86\xa0", 8));
        return png;
    }());
    w.Add("bad_wav", "AudioClip", "RIFF\x10\0\0\0WAVEjunk");
    w.Add("bad_json", "Material", "{\"shader\": ");
    // Nesting this deep would exhaust the stack of a parser that recurses once per level without a
    // limit.
    w.Add("deep_json", "GameObjectTemplate", std::string(100000, '[') + std::string(100000, ']'));
    w.Add("odd_type", "NoSuchType", "x");
    auto b = AssetBundle::LoadFromMemory(w.Finish("bad.bytes"));
    ASSERT_TRUE(b);
    for (const char* name : {"bad_png", "huge_png", "bad_wav", "bad_json", "deep_json"}) {
        ConsoleRecorder rec;
        EXPECT_FALSE(b->LoadAsset(name, Object::StaticType())) << name;
        EXPECT_EQ(rec.Errors("Failed to load the object"), 1) << name;
    }
    EXPECT_FALSE(b->LoadAsset("odd_type", Object::StaticType())) << "unknown types are not objects";
    EXPECT_TRUE(b->LoadAllAssets(Object::StaticType()).empty());
}

// An odd-sized chunk ends the file without its pad byte: the chunk walk
// stops there instead of reading past the end (found by fuzzing).
TEST(Wav, OddLastChunkWithoutItsPadEndsTheWalk) {
    auto le = [](uint32_t v, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
        return s;
    };
    // A 16-byte format chunk: PCM, one channel, 8000 samples a second, 16000 bytes a second, 2
    // bytes per frame and 16 bits per sample.
    const std::string fmt =
        "fmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(8000, 4) + le(16000, 4) + le(2, 2) + le(16, 2);
    const std::string riff = "RIFF" + le(0, 4) + "WAVE";
    EXPECT_FALSE(engine::ParseWav(riff + "junk" + le(1, 4) + "x"));
    EXPECT_FALSE(engine::ParseWav(riff + fmt + "LIST" + le(3, 4) + "abc"));
    // Chunks start on even offsets, so the one-byte junk chunk needs the zero after it for the
    // format chunk to be found. The data chunk is odd and unpadded too, yet it is accepted because
    // its three bytes are all present.
    auto wav = engine::ParseWav(riff + "junk" + le(1, 4) + "x" + '\0' + fmt + "data" + le(3, 4) + "abc");
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->dataSize, 3u);
    EXPECT_EQ(wav->channels, 1);
}

TEST(BundleManifest, CompleteDependenciesAreDepthFirstInManifestOrderAndSurviveCycles) {
    AssetBundleManifest m("m");
    // The graph holds a shared dependency (d, under b and c) and two cycles: a, c, e and back to
    // a, and x with y.
    m.SetBundles({{"a", {"b", "c"}},
                  {"b", {"d"}},
                  {"c", {"d", "e"}},
                  {"d", {}},
                  {"e", {"a"}},
                  {"x", {"y"}},
                  {"y", {"x"}}});
    // Each dependency comes before its own: b, then its d, then c, whose d is already listed, then
    // e. The way back from e to a adds nothing, since the bundle asked about is left out of its
    // own list.
    EXPECT_EQ(m.GetAllDependencies("a"), (std::vector<std::string>{"b", "d", "c", "e"}));
    EXPECT_EQ(m.GetAllDependencies("c"), (std::vector<std::string>{"d", "e", "a", "b"}));
    EXPECT_EQ(m.GetAllDependencies("x"), (std::vector<std::string>{"y"}));
    EXPECT_EQ(m.GetDirectDependencies("c"), (std::vector<std::string>{"d", "e"}));
    EXPECT_TRUE(m.GetAllDependencies("unknown").empty());
    EXPECT_EQ(m.GetAllAssetBundles().size(), 7u);
}
