/*
 * Opens asset bundles, keeps them in a registry by name and builds their objects on demand. A load
 * turns a name and type into entry indices (Matches), decodes the entry's bytes (PrepareAsset) and
 * links the result to other objects (Adopt, through BuildAsset). Synchronous loads do all of this
 * in the caller; asynchronous ones read and decode on the worker pool, publish the outcome in a
 * mutex-guarded Job and leave the rest to Finish. The registry, loaded_ and linking_ have no lock,
 * so they belong to the main thread. A request finished after its bundle was unloaded yields no
 * objects.
 */
#include "engine/assets/bundle.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <unordered_map>

#include "engine/assets/kinds.h"
#include "engine/assets/package_file.h"
#include "engine/console.h"
#include "engine/player.h"
#include "engine/threads.h"

namespace engine {

ENGINE_DEFINE_TYPE(AssetBundleManifest, Asset)
ENGINE_DEFINE_TYPE(AssetBundle, Object)

namespace {

// Folds ASCII letters only, whatever the locale; the bytes of UTF-8 sequences pass unchanged.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Loaded bundles by name. Main thread only.
// The open bundles, by name, and the order they were opened in (sequence
// numbers never repeat, so the listing keeps that order while opening,
// finding and unloading stay constant time with thousands open).
struct LoadedRegistry {
    // Holds the registry's owning reference, paired with the bundle's key in order. Both maps must
    // change together: LoadedList uses at(), which throws for a name that only order knows.
    std::unordered_map<std::string, std::pair<uint64_t, std::shared_ptr<AssetBundle>>> byName;
    std::map<uint64_t, std::string> order;
    uint64_t next = 0;
};
LoadedRegistry& Loaded() {
    // Never deleted, so bundles still open at exit are not destroyed during static destruction.
    static auto* r = new LoadedRegistry;
    return *r;
}

std::vector<std::shared_ptr<AssetBundle>> LoadedList() {
    auto& r = Loaded();
    std::vector<std::shared_ptr<AssetBundle>> all;
    all.reserve(r.order.size());
    for (auto& [_, name] : r.order) all.push_back(r.byName.at(name).second);
    return all;
}

// Hands a finished background step to the main thread of `player`.
template <class Req>
void PostFinish(Player* player, std::weak_ptr<Req> weak) {
    if (!player) return;  // without a frame loop the request finishes when polled
    // Only a weak pointer travels, so a request its caller has dropped is not finished, and a
    // bundle it was opening is never registered. isDone() is called for its effect, which is to
    // run Finish(false).
    player->Post([weak] {
        if (auto r = weak.lock()) r->isDone();
    });
}

}  // namespace

// ---- manifest ----------------------------------------------------------------

std::vector<std::string> AssetBundleManifest::GetAllAssetBundles() const {
    std::vector<std::string> out;
    // deps_ is a sorted map, so the names come out sorted, not in build order.
    for (auto& [name, _] : deps_) out.push_back(name);
    return out;
}

std::vector<std::string> AssetBundleManifest::GetDirectDependencies(const std::string& bundle) const {
    auto it = deps_.find(bundle);
    return it == deps_.end() ? std::vector<std::string>{} : it->second;
}

std::vector<std::string> AssetBundleManifest::GetAllDependencies(const std::string& bundle) const {
    std::vector<std::string> out;
    // Seeding seen with the bundle keeps it out of the result when a cycle leads back to it. With
    // A -> [B, C] and B -> [C, A], B is listed, then B's C; A is skipped, and so is C on the
    // return to A's list, giving B, C.
    std::set<std::string> seen{bundle};
    // Explicit stack of (bundle, next direct index): no recursion on deep chains.
    std::vector<std::pair<const std::vector<std::string>*, size_t>> stack;
    auto push = [&](const std::string& b) {
        auto it = deps_.find(b);
        if (it != deps_.end()) stack.emplace_back(&it->second, 0);
    };
    push(bundle);
    while (!stack.empty()) {
        auto& [list, i] = stack.back();
        if (i >= list->size()) {
            stack.pop_back();
            continue;
        }
        // The index moves on before push(d), because growing the stack may move its elements and
        // leave list and i dangling. d refers into deps_, which doesn't change here, so it stays
        // valid.
        const std::string& d = (*list)[i++];
        if (!seen.insert(d).second) continue;
        out.push_back(d);
        push(d);
    }
    return out;
}

// ---- opening -----------------------------------------------------------------

struct AssetBundleCreateRequest::Job {
    // Guards ready, archive and error, which the worker fills. path is set before the job is
    // queued and only read afterwards.
    std::mutex mutex;
    std::condition_variable cv;
    bool ready = false;
    std::optional<BundleArchive> archive;
    std::string error;
    std::string path;
};

// The base is initialised first, so archive.name() is read before the archive is moved from.
// lowerNames_ and linking_ run parallel to the archive's entries: one index serves all three and
// is also the key in loaded_.
AssetBundle::AssetBundle(BundleArchive archive)
    : Object(archive.name()), archive_(std::make_unique<BundleArchive>(std::move(archive))) {
    for (auto& e : archive_->entries()) lowerNames_.push_back(Lower(e.name));
    linking_.assign(lowerNames_.size(), false);
}

AssetBundle::~AssetBundle() = default;

// Refuses a name that is already taken and drops the new archive. For asynchronous loads the check
// comes at the finish, so of two pending loads of one file the second to finish fails.
std::shared_ptr<AssetBundle> AssetBundle::Register(BundleArchive archive, const std::string& origin) {
    EnsureAssetTypes();
    if (FindLoaded(archive.name())) {
        Console::LogError("The bundle '" + origin + "' can't be loaded because another bundle named '" +
                          archive.name() + "' is already loaded.");
        return nullptr;
    }
    // Plain new, because make_shared can't reach the private constructor.
    std::shared_ptr<AssetBundle> b(new AssetBundle(std::move(archive)));
    b->registered_ = true;
    b->registeredName_ = b->name();
    auto& r = Loaded();
    const uint64_t seq = r.next++;
    r.byName.emplace(b->registeredName_, std::make_pair(seq, b));
    r.order.emplace(seq, b->registeredName_);
    return b;
}

// Skips Register: there is no duplicate check, FindLoaded won't find the bundle, and the caller's
// pointer alone keeps it alive.
std::shared_ptr<AssetBundle> AssetBundle::OpenDetached(std::string bytes, const std::string& origin) {
    EnsureAssetTypes();
    auto a = BundleArchive::Parse(std::make_shared<const std::string>(std::move(bytes)));
    if (!a) {
        Console::LogError("Failed to read the bundle '" + origin + "': " + a.error().message);
        return nullptr;
    }
    return std::shared_ptr<AssetBundle>(new AssetBundle(std::move(a).value()));
}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromMemory(std::string bytes) {
    auto a = BundleArchive::Parse(std::make_shared<const std::string>(std::move(bytes)));
    if (!a) {
        Console::LogError("Failed to read the bundle from memory: " + a.error().message);
        return nullptr;
    }
    return Register(std::move(a).value(), "<memory>");
}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromFile(const std::string& path) {
    Result<std::string> bytes = ReadPackageFile(path);
    if (!bytes) {
        Console::LogError("Unable to open the bundle file '" + path + "': " + bytes.error().message);
        return nullptr;
    }
    auto a = BundleArchive::Parse(std::make_shared<const std::string>(std::move(bytes).value()));
    if (!a) {
        Console::LogError("Failed to read the bundle '" + path + "': " + a.error().message);
        return nullptr;
    }
    return Register(std::move(a).value(), path);
}

// The worker shares the job, not the request, so it has somewhere to write even when the request
// is gone. The caller must keep the request until it is done.
std::shared_ptr<AssetBundleCreateRequest> AssetBundle::LoadFromFileAsync(const std::string& path) {
    auto req = std::make_shared<AssetBundleCreateRequest>();
    auto job = std::make_shared<AssetBundleCreateRequest::Job>();
    job->path = path;
    req->job_ = job;
    Player* player = Player::Current();
    std::weak_ptr<AssetBundleCreateRequest> weak = req;
    WorkerPool::Shared().Enqueue([job, player, weak] {
        // Errors are stored here and logged by Finish.
        std::string err;
        std::optional<BundleArchive> a;
        Result<std::string> bytes = ReadPackageFile(job->path);
        if (!bytes) {
            err = "Unable to open the bundle file '" + job->path + "': " + bytes.error().message;
        } else if (auto parsed =
                       BundleArchive::Parse(std::make_shared<const std::string>(std::move(bytes).value()))) {
            a = std::move(parsed).value();
        } else {
            err = "Failed to read the bundle '" + job->path + "': " + parsed.error().message;
        }
        {
            // The results and ready change under one lock, so a waiter that sees ready also sees
            // the results.
            std::lock_guard lock(job->mutex);
            job->archive = std::move(a);
            job->error = std::move(err);
            job->ready = true;
        }
        job->cv.notify_all();
        PostFinish(player, weak);
    });
    return req;
}

// With wait false it only polls; with true it blocks until the worker is through. Once done_ is
// set it returns at once, so the archive is registered, or the error logged, a single time.
void AssetBundleCreateRequest::Finish(bool wait) {
    if (done_) return;
    std::unique_lock lock(job_->mutex);
    if (!job_->ready) {
        if (!wait) return;
        job_->cv.wait(lock, [&] { return job_->ready; });
    }
    std::optional<BundleArchive> archive = std::move(job_->archive);
    std::string error = job_->error, path = job_->path;
    lock.unlock();
    done_ = true;
    if (archive)
        bundle_ = AssetBundle::Register(std::move(*archive), path);
    else
        Console::LogError(error);
}

bool AssetBundleCreateRequest::isDone() {
    Finish(false);
    return done_;
}

std::shared_ptr<AssetBundle> AssetBundleCreateRequest::assetBundle() {
    Finish(true);
    return bundle_;
}

std::vector<std::shared_ptr<AssetBundle>> AssetBundle::GetAllLoadedAssetBundles() {
    return LoadedList();
}

std::shared_ptr<AssetBundle> AssetBundle::FindLoaded(const std::string& bundleName) {
    auto& r = Loaded();
    auto it = r.byName.find(bundleName);
    // The match is exact, including case, unlike the lookup of asset names.
    return it == r.byName.end() ? nullptr : it->second.second;
}

void AssetBundle::UnloadAllAssetBundles(bool unloadAllObjects) {
    // Works on a copy, because Unload erases the bundle from the registry maps.
    auto all = LoadedList();
    for (auto& b : all) b->Unload(unloadAllObjects);
}

void AssetBundle::Unload(bool unloadAllLoadedObjects) {
    auto self = shared_from_this();  // the registry may hold the last reference
    // Must come before loaded_.clear(), after which the bundle no longer knows its objects. With
    // false, they live on as long as someone else holds them.
    if (unloadAllLoadedObjects)
        for (auto& [_, a] : loaded_) Object::DestroyImmediate(a.get());
    loaded_.clear();
    // From here on isLoaded() is false and Matches finds nothing. A worker still decoding keeps
    // the file bytes alive through its own shared pointer.
    archive_.reset();
    if (registered_) {
        auto& r = Loaded();
        auto it = r.byName.find(registeredName_);
        if (it != r.byName.end() && it->second.second == self) {
            r.order.erase(it->second.first);
            r.byName.erase(it);
        }
        registered_ = false;
    }
}

size_t AssetBundle::DropUnusedObjects() {
    size_t dropped = 0;
    // Objects hold each other (sprites their texture), so repeat until stable.
    for (bool changed = true; changed;) {
        changed = false;
        for (auto it = loaded_.begin(); it != loaded_.end();) {
            // A count of 1 means that loaded_ is the sole owner. With a texture at index 0 and its
            // sprite at 1, the first pass drops the sprite, the second the texture, and the third
            // changes nothing: 2 dropped.
            if (it->second.use_count() == 1) {
                it = loaded_.erase(it);
                ++dropped;
                changed = true;
            } else {
                ++it;
            }
        }
    }
    return dropped;
}

// ---- objects -----------------------------------------------------------------

std::vector<std::string> AssetBundle::GetAllAssetNames() const {
    std::vector<std::string> out;
    // Compares with the previous name only, so a run of equal neighbours gives one name.
    for (auto& n : lowerNames_)
        if (out.empty() || out.back() != n) out.push_back(n);
    return out;
}

bool AssetBundle::Contains(const std::string& assetName) const {
    std::string n = Lower(assetName);
    // lowerNames_ outlives Unload; the archive_ test makes the answer false from then on.
    return archive_ && std::find(lowerNames_.begin(), lowerNames_.end(), n) != lowerNames_.end();
}

// Returns indices in archive order. Types are looked up by name, so the callers run
// EnsureAssetTypes first; an entry whose type isn't found is passed over silently.
std::vector<size_t> AssetBundle::Matches(const std::string* assetName, const TypeInfo& type) const {
    std::vector<size_t> out;
    if (!archive_) return out;
    std::string n = assetName ? Lower(*assetName) : std::string();
    const auto& entries = archive_->entries();
    for (size_t i = 0; i < entries.size(); ++i) {
        if (assetName && lowerNames_[i] != n) continue;
        const TypeInfo* t = TypeInfo::Find(entries[i].type);
        if (!t || !AssetMatchesType(*t, type)) continue;
        out.push_back(i);
    }
    return out;
}

AssetPtr AssetBundle::LoadEntry(size_t index) {
    // A destroyed object may still sit in loaded_; it doesn't count, and the entry is built anew
    // and replaces it.
    if (auto it = loaded_.find(index); it != loaded_.end() && !it->second->IsDestroyed()) return it->second;
    if (linking_[index]) return nullptr;  // a reference cycle: the inner link stays empty
    const ArchiveEntry& e = archive_->entries()[index];
    return Adopt(index, PrepareAsset(e.name, e.type, archive_->Payload(e)));
}

// Both kinds of load end here. Time may pass between preparing and adopting, so the state is
// checked again: an unloaded bundle gives null, and an object loaded meanwhile wins over p, which
// keeps one live object per entry.
AssetPtr AssetBundle::Adopt(size_t index, PreparedAsset&& p) {
    if (!archive_) return nullptr;
    if (auto it = loaded_.find(index); it != loaded_.end() && !it->second->IsDestroyed()) return it->second;
    // Copied because p is moved into BuildAsset and the error text still needs the name.
    std::string entryName = p.name;
    // Marks the entry while BuildAsset may come back through ResolveRef. If A refers to B and B to
    // A, B is built, and kept, with an empty link to A.
    linking_[index] = true;
    Result<AssetPtr> built =
        BuildAsset(std::move(p), [this](const std::string& b, const std::string& n, const std::string& t) {
            return ResolveRef(b, n, t);
        });
    linking_[index] = false;
    if (!built || !built.value()) {
        Console::LogError("Failed to load the object '" + entryName + "' of the bundle '" + name() +
                          "': " + (built ? std::string() : built.error().message));
        return nullptr;
    }
    AssetPtr a = std::move(built).value();
    // Stored only on success, so the next load tries a failed entry again.
    loaded_[index] = a;
    return a;
}

AssetPtr AssetBundle::ResolveRef(const std::string& bundle, const std::string& objName,
                                 const std::string& type) {
    // A missing or unknown type name widens the search to any Object.
    const TypeInfo* t = type.empty() ? &Object::StaticType() : TypeInfo::Find(type);
    if (!t) t = &Object::StaticType();
    // An empty bundle name means this bundle. The test against name() also lets a detached bundle
    // name itself, which FindLoaded would miss.
    if (bundle.empty() || bundle == name()) return LoadAsset(objName, *t);
    // Dependencies aren't opened on demand; they must be loaded before the objects that refer to
    // them.
    auto other = FindLoaded(bundle);
    if (!other) {
        Console::LogWarning("The object '" + objName + "' referenced from the bundle '" + name() +
                            "' is in the bundle '" + bundle + "', which is not loaded.");
        return nullptr;
    }
    return other->LoadAsset(objName, *t);
}

AssetPtr AssetBundle::LoadAsset(const std::string& assetName, const TypeInfo& type) {
    EnsureAssetTypes();
    // A match that fails to build is skipped and the next one tried.
    for (size_t i : Matches(&assetName, type))
        if (AssetPtr a = LoadEntry(i)) return a;
    return nullptr;
}

std::vector<AssetPtr> AssetBundle::LoadAssetWithSubAssets(const std::string& assetName,
                                                          const TypeInfo& type) {
    EnsureAssetTypes();
    std::vector<AssetPtr> out;
    for (size_t i : Matches(&assetName, type))
        if (AssetPtr a = LoadEntry(i)) out.push_back(std::move(a));
    return out;
}

std::vector<AssetPtr> AssetBundle::LoadAllAssets(const TypeInfo& type) {
    EnsureAssetTypes();
    std::vector<AssetPtr> out;
    for (size_t i : Matches(nullptr, type))
        if (AssetPtr a = LoadEntry(i)) out.push_back(std::move(a));
    return out;
}

struct AssetBundleRequest::Job {
    std::mutex mutex;
    std::condition_variable cv;
    bool ready = false;
    // all and indices are set before the job is queued and the worker leaves them alone, so Finish
    // reads them without the lock.
    bool all = false;
    std::vector<size_t> indices;
    std::vector<PreparedAsset> prepared;  // one per index, filled by the worker
};

namespace {

// The worker gets copies of the entries and a shared pointer to the file data, so it never touches
// the bundle itself.
std::shared_ptr<AssetBundleRequest> StartRequest(const std::shared_ptr<AssetBundleRequest>& req,
                                                 std::shared_ptr<AssetBundleRequest::Job> job,
                                                 std::shared_ptr<const std::string> data,
                                                 std::vector<ArchiveEntry> entries) {
    Player* player = Player::Current();
    std::weak_ptr<AssetBundleRequest> weak = req;
    WorkerPool::Shared().Enqueue([job, data, entries = std::move(entries), player, weak] {
        std::vector<PreparedAsset> out;
        // Failed entries stay in the list, carrying their error, so that prepared[k] belongs to
        // indices[k].
        for (auto& e : entries)
            out.push_back(PrepareAsset(e.name, e.type, std::string_view(*data).substr(e.offset, e.length)));
        {
            std::lock_guard lock(job->mutex);
            job->prepared = std::move(out);
            job->ready = true;
        }
        job->cv.notify_all();
        PostFinish(player, weak);
    });
    return req;
}

}  // namespace

std::shared_ptr<AssetBundleRequest> AssetBundle::LoadAssetAsync(const std::string& assetName,
                                                                const TypeInfo& type) {
    EnsureAssetTypes();
    auto req = std::make_shared<AssetBundleRequest>();
    auto job = std::make_shared<AssetBundleRequest::Job>();
    req->job_ = job;
    req->bundle_ = weak_from_this();
    job->indices = Matches(&assetName, type);
    std::vector<ArchiveEntry> entries;
    for (size_t i : job->indices) entries.push_back(archive_->entries()[i]);
    // After Unload, Matches returns nothing, so the null data is never read and the request
    // finishes empty.
    return StartRequest(req, job, archive_ ? archive_->data() : nullptr, std::move(entries));
}

std::shared_ptr<AssetBundleRequest> AssetBundle::LoadAllAssetsAsync(const TypeInfo& type) {
    EnsureAssetTypes();
    auto req = std::make_shared<AssetBundleRequest>();
    auto job = std::make_shared<AssetBundleRequest::Job>();
    job->all = true;
    req->job_ = job;
    req->bundle_ = weak_from_this();
    job->indices = Matches(nullptr, type);
    std::vector<ArchiveEntry> entries;
    for (size_t i : job->indices) entries.push_back(archive_->entries()[i]);
    return StartRequest(req, job, archive_ ? archive_->data() : nullptr, std::move(entries));
}

void AssetBundleRequest::Finish(bool wait) {
    if (done_) return;
    std::unique_lock lock(job_->mutex);
    if (!job_->ready) {
        if (!wait) return;
        job_->cv.wait(lock, [&] { return job_->ready; });
    }
    std::vector<PreparedAsset> prepared = std::move(job_->prepared);
    lock.unlock();
    done_ = true;
    // The request holds its bundle weakly; if the bundle is gone, it ends done and without
    // results.
    auto bundle = bundle_.lock();
    if (!bundle) return;
    for (size_t k = 0; k < prepared.size() && k < job_->indices.size(); ++k) {
        if (AssetPtr a = bundle->Adopt(job_->indices[k], std::move(prepared[k]))) {
            results_.push_back(std::move(a));
            // The worker decoded all the matches, but a single-asset request adopts just the first
            // that builds; the others are dropped with prepared.
            if (!job_->all) break;
        }
    }
}

bool AssetBundleRequest::isDone() {
    Finish(false);
    return done_;
}

AssetPtr AssetBundleRequest::asset() {
    Finish(true);
    return results_.empty() ? nullptr : results_.front();
}

std::vector<AssetPtr> AssetBundleRequest::allAssets() {
    Finish(true);
    return results_;
}

}  // namespace engine
