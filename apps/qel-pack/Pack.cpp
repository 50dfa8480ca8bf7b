/*
 * Builds game content from a source tree: one archive per bundle, a manifest of bundle
 * dependencies, scrambled scripts, a catalogue with digests and, on request, a package directory
 * and a zip file. Pack checks the options and hands over to Builder, whose Run carries out the
 * steps in an order that matters, because the steps share its maps: collecting assets fills the
 * pool that references are resolved against, writing bundles fills the dependencies the manifest
 * lists, and the catalogue is written after the last file was added to it. Files are laid out
 * under Staging first, and OutputSwap then renames them over the previous output. Problems end the
 * build as exceptions, with filesystem errors turned into PackError.
 */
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

#include <unistd.h>

#include "apps/qel-pack/Scramble.h"
#include "apps/qel-pack/ZipWriter.h"
#include "engine/assets/archive.h"
#include "engine/assets/audio.h"
#include "engine/assets/kinds.h"
#include "engine/assets/png.h"
#include "engine/json_parse.h"
#include "engine/read_file.h"
#include "engine/resources.h"
#include "res/path/ResPath.h"
#include "support/QELUtils.h"

namespace qelpack {

namespace fs = std::filesystem;
using Json = rapidjson::Value;
using Alloc = rapidjson::Document::AllocatorType;

bool GlobMatch(std::string_view pat, std::string_view path) {
    // The set of pattern positions still matching is advanced over the path
    // one character at a time, so the time is bounded by pattern length
    // times path length whatever the pattern (backtracking is exponential in
    // the number of stars).
    const size_t m = pat.size();
    auto starStar = [&](size_t i) { return i + 1 < m && pat[i] == '*' && pat[i + 1] == '*'; };
    std::vector<char> cur(m + 1, 0), next(m + 1, 0);
    std::vector<size_t> work;
    // Adds position i and every position it reaches without a character.
    auto add = [&](std::vector<char>& set, size_t i) {
        work.assign(1, i);
        while (!work.empty()) {
            size_t j = work.back();
            work.pop_back();
            // A position already in the set is not expanded again, which keeps the walk short when
            // several stars lead to the same place.
            if (j > m || set[j]) continue;
            set[j] = 1;
            if (starStar(j)) {
                work.push_back(j + 2);
                if (j + 2 < m && pat[j + 2] == '/') work.push_back(j + 3);  // "**/": no directory at all
            } else if (j < m && pat[j] == '*') {
                work.push_back(j + 1);
            }
        }
    };
    // Leading stars may match nothing, so the start set can already hold later positions. For the
    // pattern "*" it holds 0 and 1, and an empty path matches.
    add(cur, 0);
    for (char c : path) {
        // After the swap below, `next` holds the set of an earlier character and has to be emptied
        // before it is filled again.
        std::fill(next.begin(), next.end(), 0);
        bool any = false;
        for (size_t i = 0; i < m; ++i) {
            if (!cur[i]) continue;
            if (starStar(i)) {
                // Adding i again also adds the positions behind the star, so the star may end
                // after this character or go on.
                add(next, i);  // "**" takes any character, '/' included
            } else if (pat[i] == '*') {
                if (c != '/') add(next, i);
            } else if (pat[i] == '?' ? c != '/' : pat[i] == c) {
                add(next, i + 1);
            } else {
                continue;
            }
            any = true;
        }
        // With no position left, no later character can bring one back.
        if (!any) return false;
        cur.swap(next);
    }
    // Position m stands for a pattern used up entirely. Other positions still in the set mean that
    // the path ended too early.
    return cur[m] != 0;
}

namespace {

// The whole file; a failed or short read is an error (streaming into a
// string stream would swallow it, out of memory included, and truncate).
std::string ReadAll(const fs::path& p) {
    engine::Result<std::string> whole = engine::ReadWholeFile(p);
    // A Mismatch is reported as "cannot read X whole", other errors as "cannot read X".
    if (!whole)
        throw PackError("cannot read " + p.string() +
                        (whole.error().code == engine::ErrorCode::Mismatch ? " whole" : ""));
    return std::move(whole).value();
}

void WriteAll(const fs::path& p, const std::string& bytes) {
    // An output stream does not create directories, so missing parents are made first.
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw PackError("cannot write " + p.string());
}

// The same digest the downloader checks against.
std::string Md5Hex(std::string_view bytes) {
    return qel::QELUtils::GetMd5Hash(bytes);
}

// `what` names the source of the text in the error message, since the parser sees bytes without a
// file name.
rapidjson::Document ParseJson(const std::string& text, const std::string& what) {
    rapidjson::Document d;
    std::string err;
    if (!engine::ParseJsonLimited(d, text.data(), text.size(), &err)) throw PackError(what + ": " + err);
    return d;
}

std::string ToJson(const Json& v) {
    rapidjson::StringBuffer sb;
    rapidjson::Writer<rapidjson::StringBuffer> w(sb);
    v.Accept(w);
    return std::string(sb.GetString(), sb.GetSize());
}

// Without a slash, rfind gives npos and npos + 1 wraps to 0, so the whole string is the name. Only
// the last dot counts: "ui/a.b.png" gives "a.b".
std::string Stem(const std::string& path) {
    std::string name = path.substr(path.rfind('/') + 1);
    if (size_t dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
    return name;
}

// A dot counts only behind the last slash: "ui/a.png" becomes "ui/a", but "v1.2/readme" stays as
// it is.
std::string WithoutExt(const std::string& path) {
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(0, dot)
                                                                                   : path;
}

// Takes what Stem cut off, dot included and in lower case: "ui/Icon.PNG" gives ".png", and a name
// without a dot gives an empty string.
std::string Ext(const std::string& path) {
    std::string s = Stem(path), name = path.substr(path.rfind('/') + 1);
    return qel::ToLowerInvariant(name.substr(s.size()));
}

bool IsUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The number of continuation bytes that the lead byte announces. 9 marks a byte that
        // cannot start a character, such as a stray continuation byte.
        size_t n = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 9;
        if (n == 9 || (n > 0 && i + n >= s.size())) return false;
        // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or
        // three continuation bytes. C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
        uint32_t cp = n == 0 ? c : c & (0x3F >> n);
        for (size_t k = 1; k <= n; ++k) {
            unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = cp << 6 | (d & 0x3F);
        }
        // The smallest code point that needs n continuation bytes. It rejects overlong forms: C0
        // 80 decodes to 0, below 0x80. Surrogates and values past 0x10FFFF are rejected with them.
        static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

// A file name for a message: bytes that are not printable ASCII as \xNN.
std::string Printable(std::string_view s) {
    std::string out;
    // The bytes are taken as unsigned, or %02X would print a sign-extended value such as FFFFFFC3
    // for the byte C3.
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

// Compares whole path components, so "/src2" is not within "/src"; a path is within itself.
// Nothing is resolved here, so callers pass paths whose links and dot segments are already
// resolved.
bool Within(const fs::path& inner, const fs::path& outer) {
    auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return o == outer.end();
}

// Walks one directory of ListTree. Links are followed when their target
// stays inside `top`; a link leaving it, a dangling link and a directory
// link back into its own ancestors are errors, never silently skipped.
void ListDir(const fs::path& dir, const std::string& prefix, const fs::path& top,
             std::vector<fs::path>& chain, std::vector<std::string>& out) {
    // The directory is read to its end before descending, so no directory handle stays open during
    // the recursion.
    std::vector<fs::directory_entry> entries;
    for (auto& e : fs::directory_iterator(dir)) entries.push_back(e);
    for (auto& e : entries) {
        std::string name = e.path().filename().string();
        std::string rel = prefix + name;
        // Tested before the encoding, so a hidden file with a name that is not UTF-8 does not stop
        // the build.
        if (name.front() == '.') continue;  // hidden
        // The catalogue and the package reader take names as UTF-8.
        if (!IsUtf8(name)) throw PackError("file name is not UTF-8: " + Printable(e.path().string()));
        fs::path real = e.path();
        if (e.is_symlink()) {
            std::error_code ec;
            real = fs::canonical(e.path(), ec);
            if (ec)
                throw PackError("symbolic link " + e.path().string() +
                                " loops or leads nowhere: " + ec.message());
            if (!Within(real, top))
                throw PackError("symbolic link " + e.path().string() + " leaves the source tree (to " +
                                real.string() + ")");
        }
        fs::file_status st = fs::status(real);
        if (fs::is_directory(st)) {
            // A plain directory's path can still run through a link higher up, so it is made
            // canonical before it is compared with the chain.
            fs::path canon = fs::canonical(real);
            // The chain holds just the directories from the root down to here. Two links to one
            // directory in different places are therefore no loop, and its files are listed under
            // both names.
            if (std::find(chain.begin(), chain.end(), canon) != chain.end())
                throw PackError("symbolic link " + e.path().string() + " loops back to " + canon.string());
            chain.push_back(canon);
            ListDir(real, rel + "/", top, chain, out);
            chain.pop_back();
        } else if (fs::is_regular_file(st)) {
            // The path recorded is the one seen in the tree: a linked file is listed under the
            // link's name, not its target's. Sockets, devices and the like are left out.
            out.push_back(rel);
        }
    }
}

// Regular files under `root`, as sorted '/'-separated relative paths;
// `top` is the source tree that links may point into.
std::vector<std::string> ListTree(const fs::path& root, const fs::path& top) {
    std::vector<std::string> out;
    // A missing directory counts as empty, so a source tree may lack "assets", "Resources" or
    // "src".
    if (!fs::is_directory(root)) return out;
    std::vector<fs::path> chain{fs::canonical(root)};
    ListDir(root, "", fs::canonical(top), chain, out);
    // Directory iteration has no defined order; sorting gives the same order on each run.
    std::sort(out.begin(), out.end());
    return out;
}

// One file to be archived. `path` keeps the spelling of the source tree and is the key that
// "$asset" references are looked up by, while `name` is the one the object gets inside its
// archive.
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
    // The patterns are matched against catalogue paths such as "config.json", without the
    // "Bundles/<platform>/" prefix of the package. Files that do not come through AddResourceFile,
    // such as scripts and built-in resources, are not tested against them.
    bool Packaged(const std::string& path) const {
        return std::none_of(packageExclude.begin(), packageExclude.end(),
                            [&](const std::string& p) { return GlobMatch(p, path); });
    }
};

// The three keys are optional and ignored when of another type, but a malformed rule inside
// "force" is an error. Rules keep the order of the file, which ForceOf depends on.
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

// A name beside `p` for work in progress: ".<name>.qelpack-<tag>-<pid>".
fs::path BesideName(const fs::path& p, const char* tag) {
    // Sharing the parent directory normally keeps both names on one file system, as a rename
    // needs. The process id keeps parallel runs apart: for process 12, the old "out/cdn" becomes
    // "out/.cdn.qelpack-old-12".
    return p.parent_path() /
           ("." + p.filename().string() + ".qelpack-" + tag + "-" + std::to_string(getpid()));
}

// Temporary directories beside the outputs, where the whole build is laid
// out before anything replaces the previous output; removed at the end.
class Staging {
  public:
    // Records where the outputs go without creating anything. Only configured outputs get a key,
    // so asking Dir for another one throws from at().
    explicit Staging(const PackOptions& o) {
        roots_["out"] = o.out;
        if (o.packageDir) roots_["package"] = *o.packageDir;
        if (o.apk) roots_["apk"] = *o.apk;
    }
    ~Staging() {
        // The overload with an error code is used because a destructor must not throw, least of
        // all while a failed build is unwinding.
        std::error_code ec;
        for (auto& [key, dir] : made_) fs::remove_all(dir, ec);
    }
    // The staging directory for "out", "package" or "apk".
    const fs::path& Dir(const std::string& key) {
        auto it = made_.find(key);
        if (it != made_.end()) return it->second;
        // Made absolute first, since a bare relative name such as "out" has no parent directory to
        // stand beside.
        fs::path dir = BesideName(fs::absolute(roots_.at(key)), "new");
        fs::remove_all(dir);  // left by a killed run of this process id
        fs::create_directories(dir);
        // References into a std::map survive later insertions, so the path returned stays valid
        // until the Staging object goes.
        return made_[key] = dir;
    }

  private:
    std::map<std::string, fs::path> roots_, made_;
};

// Moves finished outputs into place by renaming. Each previous output is
// renamed aside first; unless Commit is reached, every step is undone, so
// the previous output stays whole.
class OutputSwap {
  public:
    ~OutputSwap() {
        std::error_code ec;
        // Undone in reverse order, the last step first.
        for (auto it = done_.rbegin(); it != done_.rend(); ++it) {
            if (committed_) {
                fs::remove_all(it->backup, ec);
                continue;
            }
            // The new output has to go before the backup returns, because a directory cannot be
            // renamed onto one that is not empty.
            if (it->placed) fs::remove_all(it->target, ec);
            if (it->hadOld) fs::rename(it->backup, it->target, ec);
        }
    }
    // Replaces `target` with `staged` (or removes it when nothing was staged).
    void Place(const fs::path& staged, const fs::path& target) {
        Step step{target, BesideName(fs::absolute(target), "old")};
        fs::remove_all(step.backup);
        // symlink_status looks at the link itself, so a dangling link at the target counts as
        // existing and is moved aside like a file.
        bool stagedExists = fs::exists(fs::symlink_status(staged));
        if (fs::exists(fs::symlink_status(target))) {
            fs::rename(target, step.backup);
            step.hadOld = true;
        }
        // Recorded before the new output is moved in: if a call below throws, the destructor
        // already knows that the old output must be put back.
        done_.push_back(step);
        // The old output stays aside and disappears on Commit. This is how a package loses its
        // "src" folder once the source tree has no scripts.
        if (!stagedExists) return;
        if (target.has_parent_path()) fs::create_directories(target.parent_path());
        fs::rename(staged, target);
        // Set only after the rename succeeded, so that the undo does not delete a target this step
        // never put there.
        done_.back().placed = true;
    }
    void Commit() { committed_ = true; }

  private:
    // `hadOld` says that the backup holds the previous output, `placed` that the target is the new
    // one. The undo looks at them separately, as a step may stop between the two renames.
    struct Step {
        fs::path target, backup;
        bool hadOld = false, placed = false;
    };
    std::vector<Step> done_;
    bool committed_ = false;
};

// One line of the catalogue. `resource` is the last component of `path`; `md5` and `size` describe
// the bytes served from "cdn", where the file is named "<resource>.<md5>".
struct CatalogueEntry {
    std::string path, resource, md5;
    size_t size;
    int32_t force;
};

// Holds the state of one build. Its containers grow from step to step and are not cleared, so an
// object serves for a single Run.
class Builder {
  public:
    explicit Builder(const PackOptions& o) : o_(o), stage_(o) {}

    PackReport Run() {
        ReadConfig();
        fs::path policyFile = o_.policy ? *o_.policy : o_.source / "policy.json";
        // A policy named in the options must be readable, while the default "policy.json" may be
        // missing, which leaves force 0 and no exclusions.
        if (o_.policy || fs::exists(policyFile)) policy_ = ReadPolicy(policyFile);

        // From here on the policy must be loaded, since AddResourceFile and AddServedOnly ask it
        // for the force value as they add entries.
        CollectAssets();
        BuildBundles();
        BuildManifest();
        BuildScripts();
        if (!config_.empty()) AddResourceFile("config.json", config_);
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
        // The text is kept as read, so the published config.json has the same bytes as the source;
        // the parsed form serves to check it and to pick out two settings.
        config_ = ReadAll(cfg);
        auto d = ParseJson(config_, cfg.string());
        if (!d.IsObject()) throw PackError(cfg.string() + ": the configuration must be a JSON object");
        if (d.HasMember("ab_dirs") && d["ab_dirs"].IsArray()) {
            // Created even for an empty array: an empty set is passed on to BundleNameOf, whereas
            // a missing key passes a null pointer.
            abDirs_.emplace();
            for (auto& e : d["ab_dirs"].GetArray())
                if (e.IsString()) abDirs_->insert(e.GetString());
        }
        if (d.HasMember("version") && d["version"].IsString()) version_ = d["version"].GetString();
    }

    void CollectAssets() {
        for (const std::string& rel : ListTree(o_.source / "assets", o_.source)) {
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
        // The pointers stay valid because assets_ is a std::map and gets no further entries after
        // the loop above. Its order also fixes the order of objects within a bundle.
        for (auto& [path, a] : assets_) bundles_[a.bundle].push_back(&a);
        for (const std::string& rel : ListTree(o_.source / "Resources", o_.source)) {
            std::string type = engine::ArchiveTypeForExtension(Ext(rel));
            // Unlike in "assets", a file of unknown kind is skipped here without a warning.
            if (type.empty()) continue;
            // A built-in resource has no bundle and is named by its whole path in lower case
            // without the extension: "UI/Icon.png" becomes "ui/icon".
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
        // The object is replaced as a whole; members other than "sprite" and "type" are dropped.
        if (v.HasMember("$asset") && v["$asset"].IsString()) {
            std::string target = v["$asset"].GetString();
            auto it = pool.find(target);
            if (it == pool.end())
                throw PackError(owner.path + ": reference to a missing asset '" + target + "'");
            const SourceAsset& t = it->second;
            std::string name = t.name, type = t.type;
            if (v.HasMember("sprite") && v["sprite"].IsString()) {
                std::string sprite = qel::ToLowerInvariant(v["sprite"].GetString());
                // Must agree with the entry names that AddImage writes. Sprite "Gear" is called
                // "gear" in a bundle, but "ui/icons/gear" when it belongs to the built-in
                // "UI/Icons.png".
                name = t.bundle.empty() ? t.name + "/" + sprite : sprite;
                type = "Sprite";
            }
            // An explicit "type" has the last word, even over the "Sprite" set just above.
            if (v.HasMember("type") && v["type"].IsString()) type = v["type"].GetString();
            Json ref(rapidjson::kObjectType);
            ref.AddMember("$ref", Json(name.c_str(), alloc), alloc);
            if (!t.bundle.empty()) ref.AddMember("bundle", Json(t.bundle.c_str(), alloc), alloc);
            ref.AddMember("type", Json(type.c_str(), alloc), alloc);
            // Records direct dependencies only, and none on the own bundle. Built-in resources
            // share the empty bundle name, so they add nothing here.
            if (t.bundle != owner.bundle) deps_[owner.bundle].insert(t.bundle);
            // RapidJSON assignment moves the value. Its strings were copied with the allocator of
            // the document that `v` belongs to, so they live as long as that document.
            v = ref;
            return;
        }
        for (auto& m : v.GetObject()) Rewrite(m.value, alloc, owner, pool);
    }

    // Builds a reference without a "bundle" member, for objects that lie in the same archive as
    // the one referring to them.
    static Json Ref(const std::string& name, const char* type, Alloc& alloc) {
        Json r(rapidjson::kObjectType);
        r.AddMember("$ref", Json(name.c_str(), alloc), alloc);
        r.AddMember("type", Json(type, alloc), alloc);
        return r;
    }

    // Stores the PNG bytes unchanged as a Texture2D; decoding serves to reject a broken image and
    // to learn its size. Without a sidecar the image gets one Sprite of the same name, with one it
    // gets a Sprite per listed entry and a UIAtlas that refers to them.
    void AddImage(engine::BundleWriter& w, const SourceAsset& a, const std::string& bytes) {
        int width = 0, height = 0;
        std::vector<uint8_t> px;
        std::string err;
        if (!engine::DecodePng(bytes, &width, &height, &px, &err)) throw PackError(a.path + ": " + err);
        w.Add(a.name, "Texture2D", bytes);
        rapidjson::Document d(rapidjson::kObjectType);
        Alloc& al = d.GetAllocator();
        fs::path sidecar = a.file;
        // Appended to the full file name, not put in place of the extension: "icons.png" goes with
        // "icons.png.atlas".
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
            // The values are read as x, y, width and height. Touching the edge is allowed: in an
            // image 64 wide, x = 48 with width 16 fits and x = 49 does not.
            if (r[0] < 0 || r[1] < 0 || r[2] <= 0 || r[3] <= 0 || r[0] + r[2] > width || r[1] + r[3] > height)
                throw PackError(a.path + ".atlas: sprite '" + spriteName + "' lies outside the image");
            std::string entry = qel::ToLowerInvariant(spriteName);
            if (a.bundle.empty()) entry = a.name + "/" + entry;
            // Compared after lower-casing, so "Gear" and "gear" in one atlas are a duplicate.
            if (!seen.insert(entry).second)
                throw PackError(a.path + ".atlas: sprite '" + spriteName + "' twice");
            rapidjson::Document sd;
            // The whole sprite object is copied, so further keys beside "name" and "rect" reach
            // the archive too. The copy has its own allocator, which must also be the one used for
            // the added member.
            sd.CopyFrom(s, sd.GetAllocator());
            sd.AddMember("texture", Ref(a.name, "Texture2D", sd.GetAllocator()), sd.GetAllocator());
            w.Add(entry, "Sprite", ToJson(sd));
            // Built with the allocator of `d`, because the list ends up in that document and not
            // in the sprite's.
            refs.PushBack(Ref(entry, "Sprite", al), al);
        }
        d.AddMember("name", Json(Stem(a.path).c_str(), al), al);
        d.AddMember("texture", Ref(a.name, "Texture2D", al), al);
        d.AddMember("sprites", refs, al);
        w.Add(a.name, "UIAtlas", ToJson(d));
    }

    // Adds one source file as one or more archive objects. `pool` is the set its references may
    // point into: assets_ for bundles, builtins_ for built-in resources, so neither can refer to
    // the other.
    void AddAsset(engine::BundleWriter& w, const SourceAsset& a,
                  const std::map<std::string, SourceAsset>& pool) {
        static const std::set<std::string> jsonKinds = {
            "Material", "AnimationClip", "RuntimeAnimatorController", "RenderTexture", "GameObjectTemplate"};
        ++report_.assets;
        if (a.type != "Texture2D" && a.type != "AudioClip" && !jsonKinds.count(a.type)) {
            // Stored as they are: streamed from the source file when the
            // bundle is written, however large.
            w.AddFile(a.name, a.type, a.file);
            return;
        }
        std::string bytes = ReadAll(a.file);
        if (a.type == "Texture2D") return AddImage(w, a, bytes);
        // The WAV file is parsed only as a check; the bytes stored are those of the file.
        if (a.type == "AudioClip" && !engine::ParseWav(bytes))
            throw PackError(a.path + ": not a PCM WAV file");
        if (jsonKinds.count(a.type)) {
            auto d = ParseJson(bytes, a.path);
            if (!d.IsObject()) throw PackError(a.path + ": must be a JSON object");
            // Besides changing the JSON this fills deps_, so it has to run for the bundles before
            // BuildManifest reads them.
            Rewrite(d, d.GetAllocator(), a, pool);
            bytes = ToJson(d);
        }
        w.Add(a.name, a.type, std::move(bytes));
    }

    static void CheckUnique(const engine::BundleWriter& w, const std::string& archive) {
        // The archive is sorted by (name, type): a second equal entry would be unreachable.
        if (auto dup = w.FirstDuplicate())
            throw PackError(archive + ": two " + dup->second + " objects named '" + dup->first +
                            "' (file names differing only in case or extension?)");
    }

    // Writes an archive straight to its file in the staging area.
    static void WriteArchive(const engine::BundleWriter& w, const std::string& name, const fs::path& file) {
        fs::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        try {
            w.WriteTo(out, name);
        } catch (const std::runtime_error& e) {
            throw PackError(e.what());
        }
        // Closed before the test, so that an error while flushing the last buffered bytes is
        // noticed as well.
        out.close();
        if (!out) throw PackError("cannot write " + file.string());
    }

    void BuildBundles() {
        for (auto& [bundle, list] : bundles_) {
            engine::BundleWriter w;
            for (const SourceAsset* a : list) AddAsset(w, *a, assets_);
            CheckUnique(w, bundle);
            fs::path file = ResDir() / bundle;
            WriteArchive(w, bundle, file);
            // The fs::path argument selects the overload for a file already staged. Passing a
            // std::string would take it for the content and write that over the archive.
            AddResourceFile(bundle, file);
            ++report_.bundles;
        }
    }

    void BuildManifest() {
        rapidjson::Document d(rapidjson::kObjectType);
        Alloc& al = d.GetAllocator();
        Json all(rapidjson::kObjectType);
        // Goes over bundles_ rather than deps_, so a bundle without dependencies is listed too,
        // with an empty array: {"ui": ["common"], "common": []}.
        for (auto& [bundle, _] : bundles_) {
            Json list(rapidjson::kArrayType);
            for (auto& dep : deps_[bundle]) list.PushBack(Json(dep.c_str(), al), al);
            all.AddMember(Json(bundle.c_str(), al), list, al);
        }
        d.AddMember("bundles", all, al);
        engine::BundleWriter w;
        w.Add("assetbundlemanifest", "AssetBundleManifest", ToJson(d));
        // The manifest archive is published under the platform's name, beside the bundles.
        AddResourceFile(o_.platform, w.Finish(o_.platform));
    }

    void BuildScripts() {
        // One key serves for the scripts of the whole build.
        ScrambleKey key = BuildScrambleKey();
        for (const std::string& rel : ListTree(o_.source / "src", o_.source)) {
            fs::path file = o_.source / "src" / rel;
            std::string path = "src/" + rel;
            packageFiles_[path] = file;  // packaged plain, as it is
            // The catalogue gets the digest and size of the scrambled bytes, as these are what
            // "cdn" serves.
            AddServedOnly(path, ScrambleScript(ReadAll(file), key));
            ++report_.scripts;
        }
    }

    void BuildBuiltIns() {
        if (builtins_.empty()) return;
        engine::BundleWriter w;
        for (auto& [path, a] : builtins_) AddAsset(w, a, builtins_);
        CheckUnique(w, "resources");
        // Emit does not move the "builtins" folder to the output directory. This archive reaches
        // users through the package alone and has no catalogue entry.
        fs::path file = stage_.Dir("out") / "builtins" / engine::Resources::kArchiveName;
        WriteArchive(w, "resources", file);
        packageFiles_[std::string("Resources/") + engine::Resources::kArchiveName] = file;
    }

    // A file of the resource directory: listed in the catalogue, copied to
    // the content server and (unless excluded) into the package. Written to
    // the staging area at once, so that nothing is held for the whole build.
    void AddResourceFile(const std::string& path, const std::string& bytes) {
        fs::path file = ResDir() / path;
        WriteAll(file, bytes);
        AddResourceFile(path, file);
    }

    // The same for a file already written to the staging area (read in chunks).
    void AddResourceFile(const std::string& path, const fs::path& file) {
        std::string md5 = qel::QELUtils::CalcMD5(file);
        std::string resource = path.substr(path.rfind('/') + 1);
        catalogue_.push_back(
            {path, resource, md5, static_cast<size_t>(fs::file_size(file)), policy_.ForceOf(path)});
        // The name uses the last path component, so "ui/a" and "fx/a" with equal content share one
        // served file, and the second copy must be allowed to overwrite the first. Different
        // content gives a different digest and so another name.
        fs::path served = stage_.Dir("out") / "cdn" / (resource + "." + md5);
        fs::create_directories(served.parent_path());
        fs::copy_file(file, served, fs::copy_options::overwrite_existing);
        if (policy_.Packaged(path)) packageFiles_[RelRes(path)] = file;
    }

    // A catalogued file served with other bytes than the package's (scripts).
    void AddServedOnly(const std::string& path, const std::string& served) {
        std::string md5 = Md5Hex(served);
        std::string resource = path.substr(path.rfind('/') + 1);
        catalogue_.push_back({path, resource, md5, served.size(), policy_.ForceOf(path)});
        WriteAll(stage_.Dir("out") / "cdn" / (resource + "." + md5), served);
    }

    std::string RelRes(const std::string& path) const { return "Bundles/" + o_.platform + "/" + path; }
    fs::path ResDir() { return stage_.Dir("out") / "Bundles" / o_.platform; }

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
        fs::path file = ResDir() / "version.json";
        WriteAll(file, out);
        // The catalogue is written directly instead of through AddResourceFile, so it does not
        // list itself, is not copied to "cdn" and is packaged whatever the exclusions say.
        packageFiles_[RelRes("version.json")] = file;
    }

    // Returns the text as a JSON string, with the surrounding quotes and the escapes included.
    static std::string Quote(const std::string& s) {
        rapidjson::StringBuffer sb;
        rapidjson::Writer<rapidjson::StringBuffer> w(sb);
        w.String(s.c_str(), static_cast<rapidjson::SizeType>(s.size()));
        return sb.GetString();
    }

    // Everything is complete in the staging area: lay out the package
    // there too, then move each output into place.
    void Emit() {
        if (o_.packageDir)
            for (auto& [rel, file] : packageFiles_) {
                fs::path to = stage_.Dir("package") / rel;
                fs::create_directories(to.parent_path());
                fs::copy_file(file, to, fs::copy_options::overwrite_existing);
            }
        fs::path apk;
        if (o_.apk) {
            std::vector<std::pair<std::string, fs::path>> entries;
            // In the zip the files lie under "assets/", in the sorted order of the map.
            for (auto& [rel, file] : packageFiles_) entries.emplace_back("assets/" + rel, file);
            apk = stage_.Dir("apk") / "package.zip";
            try {
                WriteZipFromFiles(apk.string(), entries);
            } catch (const std::runtime_error& e) {
                throw PackError(e.what());
            }
        }
        // Created once the staging is complete. If a Place below throws, its destructor puts back
        // what was moved, and this happens before stage_ deletes the staging directories.
        OutputSwap swap;
        swap.Place(stage_.Dir("out") / "Bundles" / o_.platform, o_.out / "Bundles" / o_.platform);
        swap.Place(stage_.Dir("out") / "cdn", o_.out / "cdn");
        // Just these three folders of the package directory are replaced; other files in it are
        // left alone.
        if (o_.packageDir)
            for (const char* owned : {"Bundles", "src", "Resources"})
                swap.Place(stage_.Dir("package") / owned, *o_.packageDir / owned);
        if (o_.apk) swap.Place(apk, *o_.apk);
        // Must stay the last step: until here, leaving the function restores the previous outputs.
        swap.Commit();
    }

    // A reference, so the options must outlive the builder. In Pack they do, as the builder is a
    // temporary there.
    const PackOptions& o_;
    Staging stage_;
    PackReport report_;
    Policy policy_;
    std::string config_, version_;
    std::optional<std::set<std::string>> abDirs_;
    std::map<std::string, SourceAsset> assets_, builtins_;
    std::map<std::string, std::vector<const SourceAsset*>> bundles_;
    std::map<std::string, std::set<std::string>> deps_;
    std::map<std::string, fs::path> packageFiles_;  // package path -> the file that holds its bytes
    std::vector<CatalogueEntry> catalogue_;
};

}  // namespace

namespace {

// Absolute, with links and dot segments resolved as far as the path exists.
fs::path Resolved(const fs::path& p) {
    fs::path r = fs::weakly_canonical(fs::absolute(p));
    // A trailing slash leaves an empty last component, which Within would compare like any other:
    // "/src/" would then not seem to contain "/src/out". Dropping it gives "/src".
    return r.filename().empty() ? r.parent_path() : r;
}

// Refuses options that would make the build destroy what it reads.
void CheckOptions(const PackOptions& o) {
    // A single plain path component: "..", "." or "a/b" would make the
    // resource folder of the output some other directory.
    const std::string& p = o.platform;
    if (p.empty() || p == "." || p == ".." || p.find_first_of("/\\") != std::string::npos ||
        p.find('\0') != std::string::npos)
        throw PackError("bad platform name '" + p + "': it must be a plain folder name such as \"Android\"");
    if (!fs::is_directory(o.source)) throw PackError("no source tree at " + o.source.string());
    fs::path src = Resolved(o.source);
    std::vector<std::pair<const char*, fs::path>> outs = {{"the output directory", o.out}};
    if (o.packageDir) outs.emplace_back("the package directory", *o.packageDir);
    if (o.apk) outs.emplace_back("the package file", *o.apk);
    for (auto& [what, path] : outs) {
        fs::path r = Resolved(path);
        // Tested both ways: an output inside the source tree would be read as input, and a source
        // inside an output could be replaced along with it.
        if (Within(r, src) || Within(src, r))
            throw PackError(std::string(what) + " " + path.string() + " overlaps the source tree " +
                            o.source.string());
    }
}

}  // namespace

// The options are checked before anything is written. A failure before the commit drops the
// staging directories with the temporary Builder.
PackReport Pack(const PackOptions& opts) {
    try {
        CheckOptions(opts);
        return Builder(opts).Run();
    } catch (const fs::filesystem_error& e) {
        throw PackError(e.what());
    }
}

}  // namespace qelpack
