// Loads every asset of about 5,000 generated bundles (a dependency graph of
// about 3 direct dependencies each, depth up to 6, some cycles; 20,000
// texts and small PNGs) through the loaders, synchronously and as frame
// tasks (frame loop at fps 0), and does the same opens and loads with the
// engine's bundle API directly in the same run. Also prints the frames of
// the async run, the frames of a bundle with 50 dependencies, the cost of
// the idle per-frame check, a disposal pass over 10,000 unused loaders, the
// memory per loader and the direct time against pread plus PNG decode.
// Last line: "resload: ratio=<loaders time / direct time>".
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/EngineConfig.h"
#include "core/QELDef.h"
#include "engine/assets/archive.h"
#include "engine/assets/asset.h"
#include "engine/assets/bundle.h"
#include "engine/assets/png.h"
#include "engine/console.h"
#include "engine/player.h"
#include "engine/scene.h"
#include "engine/threads.h"
#include "res/facade/AssetLoader.h"
#include "res/facade/ResourceLoader.h"
#include "res/loader/AbstractLoader.h"
#include "res/loader/AssetBundleLoader.h"
#include "res/module/ResModule.h"
#include "script/LuaManager.h"
#include "script/bind/LuaState.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kBundles = 5000;
// Two texts and two PNGs per bundle, 20,000 assets in the generated set; the hub's single text
// comes on top.
constexpr int kAssetsPerBundle = 4;
constexpr int kLevels = 6;

struct Asset {
    std::string name, type;
};
struct Bundle {
    std::string name;
    std::vector<std::string> deps;
    std::vector<Asset> assets;
};

double Since(Clock::time_point a) {
    return std::chrono::duration<double>(Clock::now() - a).count();
}

std::string Png(int seed) {
    std::vector<uint8_t> px(8 * 8 * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(seed * 31 + i * 7);
    return engine::EncodePng(8, 8, px);
}

void WriteFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Levels 0 (roots) .. 5 (leaves); a bundle depends on bundles of deeper
// levels, so chains are at most 6 long; every 100th bundle also closes a
// cycle with one of its dependencies.
std::vector<Bundle> Generate(const fs::path& resDir, const std::string& platform) {
    std::mt19937 rng(7);
    std::vector<Bundle> bundles(kBundles);
    std::vector<int> level(kBundles);
    for (int i = 0; i < kBundles; ++i) {
        // Whole-number division cuts the indexes into six runs: 833 gives 4998 / 5000 = 0 and 834
        // gives 5004 / 5000 = 1.
        level[i] = i * kLevels / kBundles;
        bundles[i].name = "b/l" + std::to_string(level[i]) + "/n" + std::to_string(i) + ".bytes";
    }
    int perLevel = kBundles / kLevels;
    for (int i = 0; i < kBundles; ++i) {
        if (level[i] == kLevels - 1) continue;
        // A set, so a bundle drawn twice counts once and the loop goes on until three different
        // ones are found. Its order is by index, which also makes the dependency order repeatable.
        std::set<int> picked;
        while (picked.size() < 3) {
            int lv = level[i] + 1 + static_cast<int>(rng() % 2);
            // From level 4 both draws end at level 5. The highest index that can come out is 5 *
            // 833 + 832 = 4997, inside the 5,000.
            if (lv >= kLevels) lv = kLevels - 1;
            picked.insert(lv * perLevel + static_cast<int>(rng() % perLevel));
        }
        for (int d : picked) bundles[i].deps.push_back(bundles[d].name);
        if (i % 100 == 0) {
            // The lowest of the three gets a dependency back to this bundle, as an extra entry, so
            // it may end up with more than three.
            int d = *picked.begin();
            bundles[d].deps.push_back(bundles[i].name);  // cycle
        }
    }
    // Written by hand as one object that maps each bundle name to a list of its direct
    // dependencies; a comma goes before every item but the first. The names contain nothing that
    // needs escaping.
    std::string manifest = "{\"bundles\": {";
    for (int i = 0; i < kBundles; ++i) {
        engine::BundleWriter w;
        for (int k = 0; k < kAssetsPerBundle; ++k) {
            std::string name = "a" + std::to_string(i) + "_" + std::to_string(k);
            if (k % 2 == 0) {
                w.Add(name, "TextAsset", "text " + name + std::string(200, 'x'));
                bundles[i].assets.push_back({name, "TextAsset"});
            } else {
                // With four assets per bundle, i * 4 + k does not repeat, so no two images share a
                // seed.
                w.Add(name, "Texture2D", Png(i * 4 + k));
                bundles[i].assets.push_back({name, "Texture2D"});
            }
        }
        WriteFile(resDir / bundles[i].name, w.Finish(bundles[i].name));
        manifest += std::string(i ? "," : "") + "\"" + bundles[i].name + "\": [";
        for (size_t d = 0; d < bundles[i].deps.size(); ++d)
            manifest += std::string(d ? "," : "") + "\"" + bundles[i].deps[d] + "\"";
        manifest += "]";
    }
    // A hub with 50 leaf dependencies.
    Bundle hub{"b/hub.bytes", {}, {}};
    engine::BundleWriter hw;
    hw.Add("hub", "TextAsset", "hub");
    WriteFile(resDir / hub.name, hw.Finish(hub.name));
    manifest += ",\"b/hub.bytes\": [";
    // Fifty consecutive bundles from index 4165 on. The hub is in the manifest but not in the
    // returned list, so the four timed runs over that list do not open it.
    for (int k = 0; k < 50; ++k)
        manifest += std::string(k ? "," : "") + "\"" + bundles[(kLevels - 1) * perLevel + k].name + "\"";
    manifest += "]}}";
    // The manifest goes into a bundle of its own, in a file named after the platform. It has to be
    // on disk before main calls ReloadManifest.
    engine::BundleWriter mw;
    mw.Add("assetbundlemanifest", "AssetBundleManifest", manifest);
    WriteFile(resDir / platform, mw.Finish(platform));
    return bundles;
}

const engine::TypeInfo& TypeOf(const std::string& name) {
    return name == "Texture2D" ? engine::Texture2D::StaticType() : engine::TextAsset::StaticType();
}

// A loader kind of plain texts, for the counting and disposal figures.
class NoteLoader : public AbstractLoader {
    QEL_LOADER_CLASS(NoteLoader, AbstractLoader)
  public:
    // Finishes inside Load with an empty text named by the Url, so such a loader opens no file or
    // bundle.
    void Load() override { OnFinish(std::make_shared<engine::TextAsset>(Url, "")); }
};

// Frames until every asset request is done; counts the loaded assets.
int Drain(engine::Player& player, const std::vector<std::shared_ptr<engine::AssetBundleRequest>>& reqs,
          size_t& loaded) {
    // Looks for an unfinished request, steps one frame and looks again; an empty list returns 0
    // frames. loaded is added to, not set, and requests that ended without an asset are left out.
    int frames = 0;
    for (;;) {
        bool all = true;
        for (auto& r : reqs)
            if (!r->isDone()) {
                all = false;
                break;
            }
        if (all) break;
        player.Step(1.0 / 30);
        ++frames;
    }
    for (auto& r : reqs) loaded += r->asset() != nullptr;
    return frames;
}

// Bytes currently handed out by malloc, as glibc counts them; the callers use differences between
// two readings.
size_t HeapInUse() {
    return mallinfo2().uordblks;
}

}  // namespace

int main() {
    engine::Console::SetEcho(false);
    fs::path root = fs::temp_directory_path() / ("qel-resload-" + std::to_string(getpid()));
    engine::PlayerConfig cfg;
    cfg.persistentDataPath = (root / "data").string();
    cfg.streamingAssetsPath = (root / "pkg").string();
    cfg.dataPath = cfg.streamingAssetsPath;
    cfg.openPrefs = false;
    fs::create_directories(cfg.streamingAssetsPath);
    engine::Player player(cfg);
    QELDef::InitResSetting();
    fs::path resDir = QELDef::DataResPathNoFileProtocol();
    std::printf("generating %d bundles, %d assets...\n", kBundles, kBundles * kAssetsPerBundle);
    std::fflush(stdout);
    auto bundles = Generate(resDir, QELDef::GetBuildPlatformName());
    auto* hostObj = engine::GameObject::Create("res");
    ResModule* host = hostObj->AddComponent<ResModule>();
    AbstractLoader::SetTaskHost(host);
    player.Step(1.0 / 30);
    size_t assetsLoaded = 0;

    // Opens a bundle after its dependencies, depth first, once per map. The lambda receives itself
    // as self because a lambda cannot name itself in its own body.
    auto openDirect = [&](auto&& self, const std::string& name,
                          std::map<std::string, std::shared_ptr<engine::AssetBundle>>& open) -> void {
        if (open.count(name)) return;
        // The null entry makes count return 1, so a bundle met again on the way down returns at
        // once. Without it the generated cycles would recurse forever.
        open[name] = nullptr;  // cycles end here
        auto m = AssetBundleLoader::Manifest();
        for (auto& d : m->GetDirectDependencies(name)) self(self, d, open);
        open[name] = engine::AssetBundle::LoadFromFile(resDir.string() + name);
    };

    AssetBundleLoader::ReloadManifest();
    Clock::time_point t0;
    int directFrames = 0, loaderFrames = 0;
    auto runDirectSync = [&] {
        t0 = Clock::now();
        {
            // The inner block ends the map's life before the clock is read, so letting the bundles
            // go is part of the time, as ReleaseAll is in the loader run.
            std::map<std::string, std::shared_ptr<engine::AssetBundle>> open;
            for (auto& b : bundles) {
                openDirect(openDirect, b.name, open);
                for (auto& a : b.assets)
                    assetsLoaded += open[b.name]->LoadAsset(a.name, TypeOf(a.type)) != nullptr;
            }
            for (auto& [n, b] : open)
                if (b) b->Unload(true);
        }
        return Since(t0);
    };

    auto runLoaderSync = [&] {
        t0 = Clock::now();
        for (auto& b : bundles) {
            auto l = AssetBundleLoader::Loader(b.name, LoaderMode::Sync);
            l->Start();
            auto bundle = l->Bundle();
            for (auto& a : b.assets)
                assetsLoaded += bundle && bundle->LoadAsset(a.name, TypeOf(a.type)) != nullptr;
            l->Release();
        }
        AbstractLoader::ReleaseAll();
        // The time is taken before the manifest is read again for the next run; ReleaseAll is
        // inside it.
        double t = Since(t0);
        AssetBundleLoader::ReloadManifest();
        return t;
    };

    auto runDirectAsync = [&] {
        t0 = Clock::now();
        directFrames = 0;
        {
            int& frames = directFrames;
            // The bundles are requested in one go. No dependency walk is needed, since the list
            // already holds the bundles they depend on.
            std::vector<std::shared_ptr<engine::AssetBundleCreateRequest>> reqs;
            for (auto& b : bundles)
                reqs.push_back(engine::AssetBundle::LoadFromFileAsync(resDir.string() + b.name));
            std::vector<std::shared_ptr<engine::AssetBundleRequest>> assetReqs;
            std::vector<std::shared_ptr<engine::AssetBundle>> opened(bundles.size());
            size_t pending = reqs.size();
            while (pending) {
                player.Step(1.0 / 30);
                ++directFrames;
                for (size_t i = 0; i < reqs.size(); ++i) {
                    if (!reqs[i] || !reqs[i]->isDone()) continue;
                    opened[i] = reqs[i]->assetBundle();
                    // An emptied slot marks a bundle as dealt with, so its assets are requested
                    // once and pending falls once. Asset loads can begin while other bundles are
                    // still opening.
                    reqs[i].reset();
                    --pending;
                    for (auto& a : bundles[i].assets)
                        assetReqs.push_back(opened[i]->LoadAssetAsync(a.name, TypeOf(a.type)));
                }
            }
            frames += Drain(player, assetReqs, assetsLoaded);
            for (auto& b : opened)
                if (b) b->Unload(true);
        }
        return Since(t0);
    };

    auto runLoaderAsync = [&] {
        t0 = Clock::now();
        loaderFrames = 0;
        {
            int& frames = loaderFrames;
            std::vector<std::shared_ptr<AssetBundleLoader>> loaders;
            for (auto& b : bundles) {
                loaders.push_back(AssetBundleLoader::Loader(b.name, LoaderMode::Async));
                loaders.back()->Start();
            }
            std::vector<std::shared_ptr<engine::AssetBundleRequest>> assetReqs;
            // Flags stand in for emptied slots here, because the loaders are still needed for
            // Release at the end.
            std::vector<bool> seen(loaders.size());
            size_t pending = loaders.size();
            while (pending) {
                player.Step(1.0 / 30);
                ++loaderFrames;
                for (size_t i = 0; i < loaders.size(); ++i) {
                    if (seen[i] || !loaders[i]->IsCompleted) continue;
                    seen[i] = true;
                    --pending;
                    // Takes the bundle from the loader registered under this name. If none is
                    // there its assets are not requested, which shows up as a lower count of
                    // loaded assets.
                    auto held = AbstractLoader::GetCacheLoader<AssetBundleLoader>(
                        bundles[i].name, engine::AssetBundle::StaticType());
                    auto bundle = held ? held->Bundle() : nullptr;
                    if (!bundle) continue;
                    for (auto& a : bundles[i].assets)
                        assetReqs.push_back(bundle->LoadAssetAsync(a.name, TypeOf(a.type)));
                }
                // Gives up after 100,000 frames, so a loader that does not complete cannot hang
                // the run.
                if (loaderFrames > 100000) break;
            }
            frames += Drain(player, assetReqs, assetsLoaded);
            // Release waits until Drain has seen the asset requests finish, as these still use the
            // bundles.
            for (auto& l : loaders) l->Release();
        }
        AbstractLoader::ReleaseAll();
        double t = Since(t0);
        AssetBundleLoader::ReloadManifest();
        return t;
    };

    // Rounds of the four runs in turn; the best of each counts (the machine
    // is shared, the best is the least disturbed).
    constexpr int kRounds = 3;
    double directSync = 1e9, loaderSync = 1e9, directAsync = 1e9, loaderAsync = 1e9;
    for (int r = 0; r < kRounds; ++r) {
        directSync = std::min(directSync, runDirectSync());
        loaderSync = std::min(loaderSync, runLoaderSync());
        directAsync = std::min(directAsync, runDirectAsync());
        loaderAsync = std::min(loaderAsync, runLoaderAsync());
        std::printf("round %d of %d done\n", r + 1, kRounds);
        std::fflush(stdout);
    }

    // ---- a bundle with 50 dependencies ----
    auto hub = AssetBundleLoader::Loader("b/hub.bytes", LoaderMode::Async);
    hub->Start();
    int hubFrames = 0;
    while (!hub->IsCompleted && hubFrames < 1000) {
        player.Step(1.0 / 30);
        // Waiting for the worker threads after each step takes their speed out of the count, so
        // the result is the number of steps the load needs.
        engine::WorkerPool::Shared().WaitIdle();
        ++hubFrames;
    }
    bool hubOk = hub->IsTrulySuccess();
    hub->Release();
    hub.reset();
    AbstractLoader::ReleaseAll();
    AssetBundleLoader::ReloadManifest();

    // ---- direct against pread plus PNG decode of the same bytes ----
    t0 = Clock::now();
    size_t decoded = 0;
    for (auto& b : bundles) {
        std::string path = resDir.string() + b.name;
        int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0) continue;
        auto data = std::make_shared<std::string>(static_cast<size_t>(fs::file_size(path)), '\0');
        ssize_t n = pread(fd, data->data(), data->size(), 0);
        close(fd);
        // A short read is left out, like a file that would not open; decoded shows how many images
        // really went into the figure, 10,000 when nothing was skipped.
        if (n != static_cast<ssize_t>(data->size())) continue;
        auto archive = engine::BundleArchive::Parse(data);
        if (!archive) continue;
        for (auto& e : archive->entries()) {
            if (e.type != "Texture2D") continue;
            int w = 0, h = 0;
            std::vector<uint8_t> px;
            decoded += engine::DecodePng(archive->Payload(e), &w, &h, &px);
        }
    }
    double preadPng = Since(t0);

    // ---- the idle per-frame check ----
    AbstractLoader::CheckGCCollect();
    // One call is made outside the clock first, so work already due does not fall into the loop. A
    // total of 0.005 s over a million calls prints as 5 ns.
    constexpr int kChecks = 1000000;
    t0 = Clock::now();
    for (int i = 0; i < kChecks; ++i) AbstractLoader::CheckGCCollect();
    double checkNs = Since(t0) / kChecks * 1e9;

    // ---- memory per loader and a disposal pass over 10,000 unused ones ----
    constexpr int kUnused = 10000;
    std::vector<std::string> urls;
    // The strings are made before the first heap reading, so the memory per loader does not
    // include them.
    for (int i = 0; i < kUnused; ++i) urls.push_back("notes/note_" + std::to_string(i) + ".txt");
    size_t heap0 = HeapInUse();
    for (auto& u : urls) {
        auto l = AbstractLoader::AutoNew<NoteLoader>(u, engine::TextAsset::StaticType(), LoaderMode::Sync);
        l->Start();
        l->Release();
    }
    // Read while the released loaders are still registered; after the disposal pass there would be
    // nothing left to measure.
    size_t heap1 = HeapInUse();
    // Lookups of registered loaders by string view.
    t0 = Clock::now();
    // 100,000 hits are expected, ten passes over 10,000 loaders. Fewer would mean some had already
    // left the registry.
    size_t hits = 0;
    for (int r = 0; r < 10; ++r)
        for (auto& u : urls)
            hits += AbstractLoader::GetCacheLoader<NoteLoader>(std::string_view(u),
                                                               engine::TextAsset::StaticType()) != nullptr;
    double lookupNs = Since(t0) / (10.0 * kUnused) * 1e9;
    int keep = AbstractLoader::LoaderDisposeThreshold;
    // The threshold is 0 just for the forced pass and then restored, since the loaders in the
    // later sections should run under the usual setting.
    AbstractLoader::LoaderDisposeThreshold = 0;
    t0 = Clock::now();
    AbstractLoader::ForceGCCollect();
    double disposeMs = Since(t0) * 1e3;
    AbstractLoader::LoaderDisposeThreshold = keep;
    AbstractLoader::ReleaseAll();

    // ---- the facade from Lua against the asset loaders from C++ ----
    qel::EngineConfig::Instance()->InitConfig(R"({"ab_dirs": ["b"]})");
    AssetBundleLoader::ReloadManifest();
    std::vector<std::pair<std::string, const engine::TypeInfo*>> assetPaths;
    std::string luaList = "paths = {";
    for (auto& b : bundles) {
        // b/l0/n0.bytes becomes b/l0/n0, and its asset a0_1 gets the path b/l0/n0/a0_1.png.
        std::string dir = b.name.substr(0, b.name.size() - 6);  // without ".bytes"
        for (auto& a : b.assets) {
            std::string path = dir + "/" + a.name + (a.type == "Texture2D" ? ".png" : ".txt");
            assetPaths.emplace_back(path, &TypeOf(a.type));
            // The same paths in the same order as assetPaths, as a Lua table literal, so the C++
            // and Lua runs load the same things.
            luaList += "{'" + path + "','" + a.type + "'},";
        }
    }
    luaList += "}";
    auto* facade = hostObj->AddComponent<qel::ResourceLoader>();
    auto* lua = hostObj->AddComponent<qel::LuaManager>();
    lua->Reset();
    // Defines the global paths, which the functions in the next chunk read when called. Reset
    // comes first because the state is taken from the manager after it.
    lua->getLuaState()->DoString(luaList, "bench");
    // loadSync returns a count its callbacks add to, so it relies on them having run before
    // LoadAsset returns. loadAsync does not wait and leaves its progress in the globals pending
    // and doneOk, which luaAsync reads from C++. A loader is released when its load succeeded.
    lua->getLuaState()->DoString(R"(
        function loadSync()
            local n = 0
            for i = 1, #paths do
                local p = paths[i]
                ResManager.LoadAsset(p[1], p[2], function(ok, obj, loader)
                    if ok then n = n + 1; loader:Release() end
                end)
            end
            return n
        end
        function loadAsync()
            pending = #paths
            doneOk = 0
            for i = 1, #paths do
                local p = paths[i]
                ResManager.LoadAssetAsync(p[1], p[2], function(ok, obj, loader)
                    pending = pending - 1
                    if ok then doneOk = doneOk + 1; loader:Release() end
                end)
            end
        end)",
                                 "bench");
    // The baseline is read with the path lists and the Lua state already in memory, so the peak
    // shows what the runs add.
    size_t peak0 = HeapInUse(), luaPeak = 0;
    int luaFrames = 0, cppFrames = 0;
    size_t luaOk = 0, cppOk = 0;
    auto cppSync = [&] {
        t0 = Clock::now();
        for (auto& [path, type] : assetPaths) {
            auto l = AssetLoader::Loader(path, *type, LoaderMode::Sync);
            l->Start();
            cppOk += l->IsSuccess();
            l->Release();
        }
        return Since(t0);
    };
    auto cppAsync = [&] {
        t0 = Clock::now();
        std::vector<std::shared_ptr<AssetLoader>> ls;
        for (auto& [path, type] : assetPaths) {
            ls.push_back(AssetLoader::Loader(path, *type, LoaderMode::Async));
            ls.back()->Start();
        }
        cppFrames = 0;
        auto busy = [&] {
            for (auto& l : ls)
                if (!l->IsCompleted) return true;
            return false;
        };
        while (busy() && cppFrames < 100000) {
            player.Step(1.0 / 30);
            ++cppFrames;
        }
        for (auto& l : ls) {
            cppOk += l->IsSuccess();
            l->Release();
        }
        return Since(t0);
    };
    auto luaSync = [&] {
        t0 = Clock::now();
        auto r = lua->getLuaState()->DoString("return loadSync()", "bench");
        luaOk += r.empty() ? 0 : static_cast<size_t>(r[0].ToNumber());
        return Since(t0);
    };
    auto luaAsync = [&] {
        t0 = Clock::now();
        lua->getLuaState()->DoString("loadAsync()", "bench");
        luaFrames = 0;
        // Runs a small Lua chunk per frame to read the counter, and that cost is part of the Lua
        // time. An empty result ends the waiting.
        auto pending = [&] {
            auto r = lua->getLuaState()->DoString("return pending", "bench");
            return !r.empty() && r[0].ToNumber() > 0;
        };
        while (pending() && luaFrames < 100000) {
            player.Step(1.0 / 30);
            ++luaFrames;
            // Sampled once per frame after the step, so a higher peak inside a step is not seen.
            luaPeak = std::max(luaPeak, HeapInUse());
        }
        auto r = lua->getLuaState()->DoString("return doneOk", "bench");
        luaOk += r.empty() ? 0 : static_cast<size_t>(r[0].ToNumber());
        return Since(t0);
    };
    double cppFacade = 1e9, luaFacade = 1e9;
    for (int r = 0; r < kRounds; ++r) {
        double c = cppSync() + cppAsync();
        // Dropping the loaders and reading the manifest again, outside both times, keeps the Lua
        // run from finding what the C++ run had loaded.
        AbstractLoader::ReleaseAll();
        AssetBundleLoader::ReloadManifest();
        double l = luaSync() + luaAsync();
        AbstractLoader::ReleaseAll();
        AssetBundleLoader::ReloadManifest();
        cppFacade = std::min(cppFacade, c);
        luaFacade = std::min(luaFacade, l);
    }
    // The sweep with 5,000 pending releases.
    qel::EngineConfig::Instance()->UseResCache = true;
    // Loads the first 5,000 paths with no callback; PendingReleases then tells how many releases
    // the facade has put off.
    for (int i = 0; i < 5000; ++i)
        facade->Load(assetPaths[static_cast<size_t>(i)].first, *assetPaths[static_cast<size_t>(i)].second,
                     nullptr);
    size_t pendingReleases = facade->PendingReleases();
    while (facade->ReleaseCount() != 9) facade->Update();
    // The loop above calls Update until ReleaseCount reads 9, outside the clock, so the time
    // covers the one call that does the sweep.
    t0 = Clock::now();
    facade->Update();  // the sweeping frame
    double sweepMs = Since(t0) * 1e3;
    qel::EngineConfig::Instance()->UseResCache = false;
    lua->ClearLua();
    AbstractLoader::ReleaseAll();

    double loaders = loaderSync + loaderAsync, direct = directSync + directAsync;
    // assetsLoaded adds up four kinds of run in three rounds: 240,000 / 12 = 20,000. The division
    // drops the remainder, so a single miss already prints 19,999.
    std::printf("assets loaded: %zu of %d (each run)\n", assetsLoaded / (4 * kRounds),
                kBundles * kAssetsPerBundle);
    std::printf("best of %d rounds\n", kRounds);
    std::printf("sync:  loaders %.3f s, direct %.3f s\n", loaderSync, directSync);
    std::printf("async: loaders %.3f s in %d frames, direct %.3f s in %d frames\n", loaderAsync, loaderFrames,
                directAsync, directFrames);
    std::printf("bundle with 50 dependencies: %s in %d frames\n", hubOk ? "loaded" : "FAILED", hubFrames);
    std::printf("idle per-frame check: %.1f ns\n", checkNs);
    std::printf("registry lookup by string view: %.1f ns per hit (%zu hits)\n", lookupNs, hits);
    std::printf("disposal pass over %d unused loaders: %.2f ms\n", kUnused, disposeMs);
    std::printf("memory per loader (registered, unused, with its text): %.0f bytes\n",
                static_cast<double>(heap1 - heap0) / kUnused);
    std::printf("pread + PNG decode of the same bytes: %.3f s (%zu images); direct sync / that = %.2f\n",
                preadPng, decoded, directSync / preadPng);
    std::printf("resload: ratio=%.3f\n", loaders / direct);
    // The synchronous and the asynchronous run both add to the ok counts, so a complete round
    // gives 40,000.
    std::printf(
        "facade: C++ asset loaders %.3f s (async %d frames), ResManager from Lua %.3f s (async %d frames); "
        "loads ok %zu / %zu\n",
        cppFacade, cppFrames, luaFacade, luaFrames, luaOk / kRounds, cppOk / kRounds);
    // The comparison guards the unsigned subtraction, which would wrap to a huge number if the
    // heap had stayed below the start.
    std::printf("peak heap during the Lua async run: %.1f MB above the start\n",
                luaPeak > peak0 ? static_cast<double>(luaPeak - peak0) / 1e6 : 0.0);
    std::printf("delayed-release sweep with %zu pending releases: %.3f ms in its frame\n", pendingReleases,
                sweepMs);
    std::printf("resload-lua: ratio=%.3f\n", luaFacade / cppFacade);
    // The bundles are unloaded before their files are deleted. With the error code, remove_all
    // reports a failure instead of throwing, so the exit status stays 0.
    engine::AssetBundle::UnloadAllAssetBundles(true);
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
