#include "apps/qel-pack/Pack.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "apps/qel-pack/Scramble.h"
#include "apps/qel-pack/ZipWriter.h"
#include "engine/assets/archive.h"
#include "engine/assets/audio.h"
#include "engine/assets/kinds.h"
#include "engine/assets/png.h"
#include "engine/read_file.h"
#include "engine/resources.h"
#include "res/path/ResPath.h"
#include "support/QELUtils.h"

namespace qelpack {

namespace fs = std::filesystem;
using Json = rapidjson::Value;
using Alloc = rapidjson::Document::AllocatorType;

bool GlobMatch(std::string_view pat, std::string_view path) {
    if (pat.empty()) return path.empty();
    if (pat.substr(0, 2) == "**") {
        std::string_view rest = pat.substr(2);
        if (!rest.empty() && rest.front() == '/') {
            // "**/" also matches no directory at all.
            if (GlobMatch(rest.substr(1), path)) return true;
        }
        for (size_t i = 0; i <= path.size(); ++i)
            if (GlobMatch(rest, path.substr(i))) return true;
        return false;
    }
    if (pat.front() == '*') {
        for (size_t i = 0; i <= path.size(); ++i) {
            if (GlobMatch(pat.substr(1), path.substr(i))) return true;
            if (i < path.size() && path[i] == '/') break;
        }
        return false;
    }
    if (path.empty()) return false;
    if (pat.front() == '?' ? path.front() == '/' : pat.front() != path.front()) return false;
    return GlobMatch(pat.substr(1), path.substr(1));
}

namespace {

std::string ReadAll(const fs::path& p) {
    engine::Result<std::string> whole = engine::ReadWholeFile(p);
    if (!whole) throw PackError("cannot read " + p.string());
    return std::move(whole).value();
}

void WriteAll(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw PackError("cannot write " + p.string());
}

// The same digest the downloader checks against.
std::string Md5Hex(std::string_view bytes) { return qel::QELUtils::GetMd5Hash(bytes); }

rapidjson::Document ParseJson(const std::string& text, const std::string& what) {
    rapidjson::Document d;
    d.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
    if (d.HasParseError())
        throw PackError(what + ": malformed JSON at offset " + std::to_string(d.GetErrorOffset()) + ": " +
                        rapidjson::GetParseError_En(d.GetParseError()));
    return d;
}

std::string ToJson(const Json& v) {
    rapidjson::StringBuffer sb;
    rapidjson::Writer<rapidjson::StringBuffer> w(sb);
    v.Accept(w);
    return std::string(sb.GetString(), sb.GetSize());
}

std::string Stem(const std::string& path) {
    std::string name = path.substr(path.rfind('/') + 1);
    if (size_t dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
    return name;
}

std::string WithoutExt(const std::string& path) {
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(0, dot)
                                                                                   : path;
}

std::string Ext(const std::string& path) {
    std::string s = Stem(path), name = path.substr(path.rfind('/') + 1);
    return qel::ToLowerInvariant(name.substr(s.size()));
}

// Regular files under `root`, as sorted '/'-separated relative paths.
std::vector<std::string> ListTree(const fs::path& root) {
    std::vector<std::string> out;
    if (!fs::is_directory(root)) return out;
    for (auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        std::string rel = fs::relative(e.path(), root).generic_string();
        bool hidden = false;
        for (size_t i = 0; i < rel.size(); ++i)
            if (rel[i] == '.' && (i == 0 || rel[i - 1] == '/')) hidden = true;
        if (!hidden) out.push_back(rel);
    }
    std::sort(out.begin(), out.end());
    return out;
}

struct SourceAsset {
    std::string path;  // relative to the archive's root, as written
    std::string type;  // archive type of its main object
    fs::path file;
    std::string bundle;  // bundle name ("" for built-in resources)
    std::string name;    // main object's name in its archive
};

struct Policy {
    int32_t defaultForce = 0;
    std::vector<std::pair<std::string, int32_t>> force;
    std::vector<std::string> packageExclude;

    int32_t ForceOf(const std::string& path) const {
        for (auto& [pat, v] : force)
            if (GlobMatch(pat, path)) return v;
        return defaultForce;
    }
    bool Packaged(const std::string& path) const {
        return std::none_of(packageExclude.begin(), packageExclude.end(),
                            [&](const std::string& p) { return GlobMatch(p, path); });
    }
};

Policy ReadPolicy(const fs::path& file) {
    Policy p;
    auto d = ParseJson(ReadAll(file), file.string());
    if (!d.IsObject()) throw PackError(file.string() + ": the policy must be a JSON object");
    if (d.HasMember("default_force") && d["default_force"].IsInt())
        p.defaultForce = d["default_force"].GetInt();
    if (d.HasMember("force") && d["force"].IsArray())
        for (auto& r : d["force"].GetArray()) {
            if (!r.IsObject() || !r.HasMember("match") || !r["match"].IsString() || !r.HasMember("value") ||
                !r["value"].IsInt())
                throw PackError(file.string() +
                                ": each force rule needs \"match\" (text) and \"value\" (integer)");
            p.force.emplace_back(r["match"].GetString(), r["value"].GetInt());
        }
    if (d.HasMember("package_exclude") && d["package_exclude"].IsArray())
        for (auto& r : d["package_exclude"].GetArray())
            if (r.IsString()) p.packageExclude.emplace_back(r.GetString());
    return p;
}

struct CatalogueEntry {
    std::string path, resource, md5;
    size_t size;
    int32_t force;
};

class Builder {
  public:
    explicit Builder(const PackOptions& o) : o_(o) {}

    PackReport Run() {
        ReadConfig();
        fs::path policyFile = o_.policy ? *o_.policy : o_.source / "policy.json";
        if (o_.policy || fs::exists(policyFile)) policy_ = ReadPolicy(policyFile);

        CollectAssets();
        BuildBundles();
        BuildManifest();
        BuildScripts();
        if (!config_.empty()) AddResourceFile("config.json", config_, config_);
        BuildBuiltIns();
        WriteCatalogue();
        Emit();
        report_.catalogueEntries = catalogue_.size();
        return report_;
    }

  private:
    void ReadConfig() {
        fs::path cfg = o_.source / "config.json";
        if (!fs::exists(cfg)) return;
        config_ = ReadAll(cfg);
        auto d = ParseJson(config_, cfg.string());
        if (!d.IsObject()) throw PackError(cfg.string() + ": the configuration must be a JSON object");
        if (d.HasMember("ab_dirs") && d["ab_dirs"].IsArray()) {
            abDirs_.emplace();
            for (auto& e : d["ab_dirs"].GetArray())
                if (e.IsString()) abDirs_->insert(e.GetString());
        }
        if (d.HasMember("version") && d["version"].IsString()) version_ = d["version"].GetString();
    }

    void CollectAssets() {
        for (const std::string& rel : ListTree(o_.source / "assets")) {
            std::string ext = Ext(rel);
            if (ext == ".atlas") continue;  // read with its image
            std::string type = engine::ArchiveTypeForExtension(ext);
            if (type.empty()) {
                report_.warnings.push_back("skipped " + rel + ": not an asset kind");
                continue;
            }
            SourceAsset a{rel, type, o_.source / "assets" / rel,
                          qel::BundleNameOf(rel, abDirs_ ? &*abDirs_ : nullptr), qel::ResNameOf(rel)};
            assets_.emplace(rel, a);
        }
        for (auto& [path, a] : assets_) bundles_[a.bundle].push_back(&a);
        for (const std::string& rel : ListTree(o_.source / "Resources")) {
            std::string type = engine::ArchiveTypeForExtension(Ext(rel));
            if (type.empty()) continue;
            builtins_.emplace(rel, SourceAsset{rel, type, o_.source / "Resources" / rel, "",
                                               qel::ToLowerInvariant(WithoutExt(rel))});
        }
    }

    // Rewrites {"$asset": path[, "sprite": name][, "type": T]} into the
    // archive's reference form and records cross-bundle dependencies.
    void Rewrite(Json& v, Alloc& alloc, const SourceAsset& owner,
                 const std::map<std::string, SourceAsset>& pool) {
        if (v.IsArray()) {
            for (auto& e : v.GetArray()) Rewrite(e, alloc, owner, pool);
            return;
        }
        if (!v.IsObject()) return;
        if (v.HasMember("$asset") && v["$asset"].IsString()) {
            std::string target = v["$asset"].GetString();
            auto it = pool.find(target);
            if (it == pool.end())
                throw PackError(owner.path + ": reference to a missing asset '" + target + "'");
            const SourceAsset& t = it->second;
            std::string name = t.name, type = t.type;
            if (v.HasMember("sprite") && v["sprite"].IsString()) {
                std::string sprite = qel::ToLowerInvariant(v["sprite"].GetString());
                name = t.bundle.empty() ? t.name + "/" + sprite : sprite;
                type = "Sprite";
            }
            if (v.HasMember("type") && v["type"].IsString()) type = v["type"].GetString();
            Json ref(rapidjson::kObjectType);
            ref.AddMember("$ref", Json(name.c_str(), alloc), alloc);
            if (!t.bundle.empty()) ref.AddMember("bundle", Json(t.bundle.c_str(), alloc), alloc);
            ref.AddMember("type", Json(type.c_str(), alloc), alloc);
            if (t.bundle != owner.bundle) deps_[owner.bundle].insert(t.bundle);
            v = ref;
            return;
        }
        for (auto& m : v.GetObject()) Rewrite(m.value, alloc, owner, pool);
    }

    static Json Ref(const std::string& name, const char* type, Alloc& alloc) {
        Json r(rapidjson::kObjectType);
        r.AddMember("$ref", Json(name.c_str(), alloc), alloc);
        r.AddMember("type", Json(type, alloc), alloc);
        return r;
    }

    void AddImage(engine::BundleWriter& w, const SourceAsset& a, const std::string& bytes) {
        int width = 0, height = 0;
        std::vector<uint8_t> px;
        std::string err;
        if (!engine::DecodePng(bytes, &width, &height, &px, &err)) throw PackError(a.path + ": " + err);
        w.Add(a.name, "Texture2D", bytes);
        rapidjson::Document d(rapidjson::kObjectType);
        Alloc& al = d.GetAllocator();
        fs::path sidecar = a.file;
        sidecar += ".atlas";
        if (!fs::exists(sidecar)) {
            d.AddMember("name", Json(Stem(a.path).c_str(), al), al);
            d.AddMember("texture", Ref(a.name, "Texture2D", al), al);
            w.Add(a.name, "Sprite", ToJson(d));
            return;
        }
        auto atlas = ParseJson(ReadAll(sidecar), a.path + ".atlas");
        if (!atlas.IsObject() || !atlas.HasMember("sprites") || !atlas["sprites"].IsArray())
            throw PackError(a.path + ".atlas: needs a \"sprites\" array");
        Json refs(rapidjson::kArrayType);
        std::set<std::string> seen;
        for (auto& s : atlas["sprites"].GetArray()) {
            if (!s.IsObject() || !s.HasMember("name") || !s["name"].IsString() || !s.HasMember("rect") ||
                !s["rect"].IsArray() || s["rect"].Size() != 4)
                throw PackError(a.path + ".atlas: each sprite needs \"name\" and a four-number \"rect\"");
            double r[4];
            for (int i = 0; i < 4; ++i) {
                if (!s["rect"][i].IsNumber()) throw PackError(a.path + ".atlas: rect values must be numbers");
                r[i] = s["rect"][i].GetDouble();
            }
            std::string spriteName = s["name"].GetString();
            if (r[0] < 0 || r[1] < 0 || r[2] <= 0 || r[3] <= 0 || r[0] + r[2] > width || r[1] + r[3] > height)
                throw PackError(a.path + ".atlas: sprite '" + spriteName + "' lies outside the image");
            std::string entry = qel::ToLowerInvariant(spriteName);
            if (a.bundle.empty()) entry = a.name + "/" + entry;
            if (!seen.insert(entry).second)
                throw PackError(a.path + ".atlas: sprite '" + spriteName + "' twice");
            rapidjson::Document sd;
            sd.CopyFrom(s, sd.GetAllocator());
            sd.AddMember("texture", Ref(a.name, "Texture2D", sd.GetAllocator()), sd.GetAllocator());
            w.Add(entry, "Sprite", ToJson(sd));
            refs.PushBack(Ref(entry, "Sprite", al), al);
        }
        d.AddMember("name", Json(Stem(a.path).c_str(), al), al);
        d.AddMember("texture", Ref(a.name, "Texture2D", al), al);
        d.AddMember("sprites", refs, al);
        w.Add(a.name, "UIAtlas", ToJson(d));
    }

    void AddAsset(engine::BundleWriter& w, const SourceAsset& a,
                  const std::map<std::string, SourceAsset>& pool) {
        std::string bytes = ReadAll(a.file);
        ++report_.assets;
        if (a.type == "Texture2D") return AddImage(w, a, bytes);
        if (a.type == "AudioClip" && !engine::ParseWav(bytes))
            throw PackError(a.path + ": not a PCM WAV file");
        static const std::set<std::string> jsonKinds = {
            "Material", "AnimationClip", "RuntimeAnimatorController", "RenderTexture", "GameObjectTemplate"};
        if (jsonKinds.count(a.type)) {
            auto d = ParseJson(bytes, a.path);
            if (!d.IsObject()) throw PackError(a.path + ": must be a JSON object");
            Rewrite(d, d.GetAllocator(), a, pool);
            bytes = ToJson(d);
        }
        w.Add(a.name, a.type, std::move(bytes));
    }

    static void CheckUnique(const engine::BundleWriter& w, const std::string& archive) {
        // Finish sorts by (name, type); equal neighbours would be unreachable duplicates.
        std::string bytes = w.Finish(archive);
        auto parsed = engine::BundleArchive::Parse(std::make_shared<const std::string>(bytes));
        const auto& e = parsed->entries();
        for (size_t i = 1; i < e.size(); ++i)
            if (e[i].name == e[i - 1].name && e[i].type == e[i - 1].type)
                throw PackError(archive + ": two " + e[i].type + " objects named '" + e[i].name +
                                "' (file names differing only in case or extension?)");
    }

    void BuildBundles() {
        for (auto& [bundle, list] : bundles_) {
            engine::BundleWriter w;
            for (const SourceAsset* a : list) AddAsset(w, *a, assets_);
            CheckUnique(w, bundle);
            AddResourceFile(bundle, w.Finish(bundle));
            ++report_.bundles;
        }
    }

    void BuildManifest() {
        rapidjson::Document d(rapidjson::kObjectType);
        Alloc& al = d.GetAllocator();
        Json all(rapidjson::kObjectType);
        for (auto& [bundle, _] : bundles_) {
            Json list(rapidjson::kArrayType);
            for (auto& dep : deps_[bundle]) list.PushBack(Json(dep.c_str(), al), al);
            all.AddMember(Json(bundle.c_str(), al), list, al);
        }
        d.AddMember("bundles", all, al);
        engine::BundleWriter w;
        w.Add("assetbundlemanifest", "AssetBundleManifest", ToJson(d));
        AddResourceFile(o_.platform, w.Finish(o_.platform));
    }

    void BuildScripts() {
        ScrambleKey key = BuildScrambleKey();
        for (const std::string& rel : ListTree(o_.source / "src")) {
            std::string plain = ReadAll(o_.source / "src" / rel);
            std::string path = "src/" + rel;
            packageFiles_[path] = plain;
            AddCatalogued(path, ScrambleScript(plain, key), /*inPackage=*/false);
            ++report_.scripts;
        }
    }

    void BuildBuiltIns() {
        if (builtins_.empty()) return;
        engine::BundleWriter w;
        for (auto& [path, a] : builtins_) AddAsset(w, a, builtins_);
        CheckUnique(w, "resources");
        packageFiles_[std::string("Resources/") + engine::Resources::kArchiveName] = w.Finish("resources");
    }

    // A file of the resource directory: listed in the catalogue, copied to
    // the content server and (unless excluded) into the package.
    void AddResourceFile(const std::string& path, const std::string& bytes, const std::string& served = {}) {
        resourceDir_[path] = bytes;
        AddCatalogued(path, served.empty() ? bytes : served, true);
    }

    void AddCatalogued(const std::string& path, const std::string& served, bool inPackage) {
        std::string md5 = Md5Hex(served);
        std::string resource = path.substr(path.rfind('/') + 1);
        catalogue_.push_back({path, resource, md5, served.size(), policy_.ForceOf(path)});
        cdn_[resource + "." + md5] = served;
        if (inPackage && policy_.Packaged(path)) packageFiles_[RelRes(path)] = resourceDir_[path];
    }

    std::string RelRes(const std::string& path) const { return "Bundles/" + o_.platform + "/" + path; }

    void WriteCatalogue() {
        std::sort(catalogue_.begin(), catalogue_.end(),
                  [](const CatalogueEntry& a, const CatalogueEntry& b) { return a.path < b.path; });
        std::string out = "{\n";
        if (!version_.empty()) out += "  \"version\": " + Quote(version_) + ",\n";
        out += "  \"resources\": [";
        for (size_t i = 0; i < catalogue_.size(); ++i) {
            auto& e = catalogue_[i];
            out += i ? ",\n    " : "\n    ";
            out += "{\"path\": " + Quote(e.path) + ", \"resource\": " + Quote(e.resource) +
                   ", \"md5\": " + Quote(e.md5) + ", \"size\": " + std::to_string(e.size) +
                   ", \"force\": " + std::to_string(e.force) + "}";
        }
        out += "\n  ]\n}\n";
        resourceDir_["version.json"] = out;
        packageFiles_[RelRes("version.json")] = out;
    }

    static std::string Quote(const std::string& s) {
        rapidjson::StringBuffer sb;
        rapidjson::Writer<rapidjson::StringBuffer> w(sb);
        w.String(s.c_str(), static_cast<rapidjson::SizeType>(s.size()));
        return sb.GetString();
    }

    static void WriteTree(const fs::path& root, const std::map<std::string, std::string>& files) {
        for (auto& [rel, bytes] : files) WriteAll(root / rel, bytes);
    }

    void Emit() {
        fs::path resDir = o_.out / "Bundles" / o_.platform;
        fs::remove_all(resDir);
        fs::remove_all(o_.out / "cdn");
        WriteTree(resDir, resourceDir_);
        WriteTree(o_.out / "cdn", cdn_);
        if (o_.packageDir) {
            for (const char* owned : {"Bundles", "src", "Resources"}) fs::remove_all(*o_.packageDir / owned);
            WriteTree(*o_.packageDir, packageFiles_);
        }
        if (o_.apk) {
            std::vector<std::pair<std::string, std::string>> entries;
            for (auto& [rel, bytes] : packageFiles_) entries.emplace_back("assets/" + rel, bytes);
            if (o_.apk->has_parent_path()) fs::create_directories(o_.apk->parent_path());
            try {
                WriteZip(o_.apk->string(), entries);
            } catch (const std::runtime_error& e) {
                throw PackError(e.what());
            }
        }
    }

    const PackOptions& o_;
    PackReport report_;
    Policy policy_;
    std::string config_, version_;
    std::optional<std::set<std::string>> abDirs_;
    std::map<std::string, SourceAsset> assets_, builtins_;
    std::map<std::string, std::vector<const SourceAsset*>> bundles_;
    std::map<std::string, std::set<std::string>> deps_;
    std::map<std::string, std::string> resourceDir_, cdn_, packageFiles_;
    std::vector<CatalogueEntry> catalogue_;
};

}  // namespace

PackReport Pack(const PackOptions& opts) {
    if (!fs::is_directory(opts.source)) throw PackError("no source tree at " + opts.source.string());
    if (opts.platform.empty() || opts.platform.find('/') != std::string::npos)
        throw PackError("bad platform name '" + opts.platform + "'");
    try {
        return Builder(opts).Run();
    } catch (const fs::filesystem_error& e) {
        throw PackError(e.what());
    }
}

}  // namespace qelpack
