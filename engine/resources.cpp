/*
 * Serves assets by path from one archive, which is read on first use and then kept in a
 * process-wide state. SetRoot drops that archive, so the next load opens the one under the new
 * folder. Single and group loads share this lazy opening and come back empty when the archive
 * could not be read.
 */
#include "engine/resources.h"

#include "engine/assets/bundle.h"
#include "engine/assets/package_file.h"
#include "engine/device.h"

namespace engine {

namespace {

// Main thread only, like every asset operation.
struct BuiltIn {
    std::string root;
    bool rootSet = false;
    // Set once an open was tried, even a failed one, so a missing archive is not read again on
    // later loads; SetRoot clears it.
    bool opened = false;
    std::shared_ptr<AssetBundle> archive;
};
BuiltIn& State() {
    // Not deleted, so the state stays usable for code that runs during static destruction.
    static auto* s = new BuiltIn;
    return *s;
}

AssetBundle* Archive() {
    BuiltIn& s = State();
    if (!s.opened) {
        s.opened = true;
        Result<std::string> bytes = ReadPackageFile(Resources::root() + "/" + Resources::kArchiveName);
        if (bytes) s.archive = AssetBundle::OpenDetached(std::move(bytes).value(), Resources::kArchiveName);
    }
    return s.archive.get();
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

void Resources::SetRoot(const std::string& folder) {
    BuiltIn& s = State();
    s.root = folder;
    while (s.root.size() > 1 && s.root.back() == '/') s.root.pop_back();
    s.rootSet = true;
    s.opened = false;
    s.archive.reset();
}

std::string Resources::root() {
    BuiltIn& s = State();
    return s.rootSet ? s.root : Application::streamingAssetsPath + "/Resources";
}

AssetPtr Resources::Load(const std::string& path, const TypeInfo& type) {
    AssetBundle* a = Archive();
    return a ? a->LoadAsset(path, type) : nullptr;
}

std::vector<AssetPtr> Resources::LoadAll(const std::string& path, const TypeInfo& type) {
    std::vector<AssetPtr> out;
    AssetBundle* a = Archive();
    if (!a) return out;
    // Trailing slashes are cut below, so "Loading/" and "Loading" both search for "loading".
    std::string prefix = Lower(path);
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    for (const std::string& name : a->GetAllAssetNames()) {
        // The slash test compares whole path parts: "ui/btn" takes "ui/btn" and "ui/btn/ok", but
        // not "ui/btn2".
        bool under = prefix.empty() || name == prefix ||
                     (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
                      name[prefix.size()] == '/');
        if (!under) continue;
        for (auto& asset : a->LoadAssetWithSubAssets(name, type)) out.push_back(std::move(asset));
    }
    return out;
}

void Resources::UnloadAsset(Asset* asset) {
    Object::DestroyImmediate(asset);
}

size_t Resources::UnloadUnusedAssets() {
    size_t n = 0;
    if (State().archive) n += State().archive->DropUnusedObjects();
    for (auto& b : AssetBundle::GetAllLoadedAssetBundles()) n += b->DropUnusedObjects();
    return n;
}

}  // namespace engine
