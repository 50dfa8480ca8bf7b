/*
 * Gathers static helpers for the rest of the program: game language, package and platform, file
 * reading, version comparison, MD5 digests, time text, device class, scene objects and smoothing.
 * Many are thin calls to ServiceHooks, ScriptHost or the engine, so their answers depend on what
 * those return at that moment. Lang, RunPlatform, IsLowDevice and IsFirstStart keep an answer once
 * they have it, which makes the time of the first successful call matter.
 */
#include "support/QELUtils.h"

#include <malloc.h>
#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <fstream>

#include "core/Const.h"
#include "core/QELDef.h"
#include "core/RunTime.h"
#include "engine/console.h"
#include "engine/device.h"
#include "engine/player.h"
#include "engine/prefs.h"
#include "support/Debuger.h"
#include "support/FileIO.h"
#include "support/FileUtils.h"
#include "support/QELLog.h"
#include "support/ScriptHost.h"
#include "support/ServiceHooks.h"

namespace qel {

namespace {

// Text without an underscore comes back whole, since substr takes npos as up to the end: both
// "ar_ae" and "ar" give "ar".
std::string BeforeUnderscore(const std::string& s) {
    return s.substr(0, s.find('_'));
}

std::string HexLower(const unsigned char* d, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out(n * 2, '0');
    for (size_t i = 0; i < n; ++i) {
        out[2 * i] = digits[d[i] >> 4];
        out[2 * i + 1] = digits[d[i] & 15];
    }
    return out;
}

// Owns one OpenSSL context for one digest: any number of Update calls, then a single Final. An
// instance must not be copied, because both copies would free the same context.
struct Md5 {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    Md5() {
        if (!ctx || EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) != 1)
            throw std::runtime_error("MD5 is unavailable");
    }
    ~Md5() { EVP_MD_CTX_free(ctx); }
    void Update(const void* p, size_t n) { EVP_DigestUpdate(ctx, p, n); }
    std::string Final() {
        unsigned char d[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        EVP_DigestFinal_ex(ctx, d, &n);
        return HexLower(d, n);
    }
};

// Parses one part of a version; an empty part counts as 0.
int64_t VersionPart(std::string_view part, const std::string& a, const std::string& b) {
    // Covers versions such as "1..2" and an empty version string, which SplitDots turns into one
    // empty part.
    if (part.empty()) return 0;
    // Like an integer parse: surrounding blanks and a sign are accepted.
    size_t first = part.find_first_not_of(" \t"), last = part.find_last_not_of(" \t");
    if (first == std::string_view::npos)
        throw VersionFormatError("version part '" + std::string(part) + "' is not a number (" + a + " vs " +
                                 b + ")");
    std::string_view t = part.substr(first, last - first + 1);
    // from_chars accepts a minus but no plus, so the plus is taken off here.
    if (!t.empty() && t[0] == '+') t.remove_prefix(1);
    int32_t v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // The whole part has to be consumed, so "3b" is rejected although from_chars reads the 3. A
    // number beyond the int32_t range sets ec and is rejected too.
    if (t.empty() || ec != std::errc() || p != t.data() + t.size())
        throw VersionFormatError("version part '" + std::string(part) + "' is not a number (" + a + " vs " +
                                 b + ")");
    return v;
}

// Keeps empty parts, so the result has at least one element: "1.2." gives "1", "2" and "". The
// views point into the caller's string, which has to outlive them.
std::vector<std::string_view> SplitDots(std::string_view s) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (true) {
        size_t dot = s.find('.', start);
        out.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return out;
}

constexpr float kPadRatio = 1.574074f;

}  // namespace

// ---- language ----------------------------------------------------------------

std::string QELUtils::Lang() {
    // Takes the saved setting, then the SDK language, and falls back to the default. The chosen
    // code is stored in RunTime, so a later change of the setting has no effect here while
    // gameLanguage is filled.
    RunTime& rt = RunTime::Instance();
    if (!rt.gameLanguage.empty()) return rt.gameLanguage;
    std::string s = GetSettingLanguage();
    if (s.empty()) s = ServiceHooks::Ask(ServiceHooks::SdkLang);
    std::string result = ServiceHooks::Ask(ServiceHooks::DefaultLang);
    const std::optional<StringSet>& langs = *ServiceHooks::Ask(ServiceHooks::ConfigLangs);
    if (!s.empty() && langs) {
        const auto& special = *ServiceHooks::Ask(ServiceHooks::ConfigSpecialLangs);
        if (special) {
            auto it = special->find(s);
            if (it != special->end()) s = it->second;
        }
        // Arabic variants are folded into one code, so "ar_eg" is looked up as "ar_ae".
        if (BeforeUnderscore(s) == "ar") s = "ar_ae";
        if (langs->contains(s)) {
            result = s;
        } else {
            // Falls back to another region of the same language: for "en_au" the prefix is "en_",
            // and the first listed code that contains it, such as "en_us", is taken. Without a
            // match the default stays.
            std::string prefix = BeforeUnderscore(s) + "_";
            for (const auto& code : *langs) {
                if (code.find(prefix) != std::string::npos) {
                    result = code;
                    break;
                }
            }
        }
    }
    rt.gameLanguage = result;
    return result;
}

std::string QELUtils::GetSettingLanguage() {
    // The file takes precedence over the stored preference. Its name is built from the package
    // name, so packages with different names read different files.
    std::string fromFile =
        ServiceHooks::Ask(ServiceHooks::ReadSdcardFile, FormatWith("__{0}__language__", QELDef::PkgName()));
    if (!fromFile.empty()) return fromFile;
    return engine::PlayerPrefs::GetString(QELDef::PrefLangKey, "");
}

std::string QELUtils::LangCode() {
    // Unlike in Lang, the code is returned as found: no special mapping, no check against the
    // configured languages and no caching.
    std::string s = GetSettingLanguage();
    if (s.empty()) s = ServiceHooks::Ask(ServiceHooks::SdkLang);
    return s.empty() ? ServiceHooks::Ask(ServiceHooks::DefaultLang) : s;
}

std::string QELUtils::TranslationLangCode() {
    std::string s = ServiceHooks::Ask(ServiceHooks::SdkLang);
    return s.empty() ? ServiceHooks::Ask(ServiceHooks::DefaultLang) : s;
}

bool QELUtils::SupportLang(const std::string& lang) {
    const std::optional<StringSet>& langs = *ServiceHooks::Ask(ServiceHooks::ConfigLangs);
    if (!langs || lang.empty()) return false;
    if (langs->contains(lang)) return true;
    // Same fallback as in Lang, but without the special and Arabic mappings, so a code that Lang
    // would translate can be refused here.
    std::string prefix = BeforeUnderscore(lang) + "_";
    return std::any_of(langs->begin(), langs->end(),
                       [&](const std::string& code) { return code.find(prefix) != std::string::npos; });
}

bool QELUtils::SupportDeviceLang() {
    std::string device = ServiceHooks::Ask(ServiceHooks::SdkLang);
    return !device.empty() && SupportLang(device);
}

bool QELUtils::isArabicLang() {
    std::string l = Lang().substr(0, 2);
    std::transform(l.begin(), l.end(), l.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
    return l == "ar";
}

bool QELUtils::IsJa() {
    return Lang() == "ja_jp";
}
bool QELUtils::IsKo() {
    return Lang() == "ko_kr";
}

std::string QELUtils::SdkLang() {
    // A table is needed because the region is not just put in upper case: "ar_ae" becomes "ar_SA"
    // and "pt_pt" becomes "pt_BR". A language outside the table gives "en_EN".
    static const std::pair<const char*, const char*> table[] = {
        {"zh_tw", "zh_TW"}, {"zh_cn", "zh_CN"}, {"de_de", "de_DE"}, {"fr_fr", "fr_FR"}, {"ja_jp", "ja_JP"},
        {"ko_kr", "ko_KR"}, {"ru_ru", "ru_RU"}, {"es_es", "es_ES"}, {"tr_tr", "tr_TR"}, {"it_it", "it_IT"},
        {"ar_ae", "ar_SA"}, {"th_th", "th_TH"}, {"pt_pt", "pt_BR"},
    };
    std::string lang = Lang();
    for (auto& [from, to] : table)
        if (lang == from) return to;
    return "en_EN";
}

// ---- editions, platform, configuration ----------------------------------------

bool QELUtils::IsTWPkg() {
    std::string p = QELDef::PkgName();
    return p == Const::PACKAGE_TW || p == Const::PACKAGE_TW_3RD;
}
// The KR and AZ packages count as EN packages too, so code that treats them differently has to ask
// IsKRPkg or IsAZPkg first.
bool QELUtils::IsENPkg() {
    std::string p = QELDef::PkgName();
    return p == Const::PACKAGE_EN || p == Const::PACKAGE_EN_3RD || p == Const::PACKAGE_KR ||
           p == Const::PACKAGE_AZ || p == Const::PACKAGE_EPIC;
}
bool QELUtils::IsKRPkg() {
    return QELDef::PkgName() == Const::PACKAGE_KR;
}
bool QELUtils::IsAZPkg() {
    return QELDef::PkgName() == Const::PACKAGE_AZ;
}

Platform QELUtils::RunPlatform() {
    RunTime& rt = RunTime::Instance();
    if (rt.runPlatform != Platform::UNKNOWN) return rt.runPlatform;
    Platform p = PlatformOf(engine::Application::platform);
    Debuger::Assert(p != Platform::UNKNOWN, "Platform Not Support!");
    rt.runPlatform = p;
    return p;
}

std::string QELUtils::GetBundleIdentifier() {
    return QELDef::PkgName();
}
bool QELUtils::IsDebug() {
    return ServiceHooks::Ask(ServiceHooks::ConfigDebug);
}
bool QELUtils::IsTest() {
    return ServiceHooks::Ask(ServiceHooks::ConfigTest);
}
std::string QELUtils::VersionCheckUrl() {
    return ServiceHooks::Ask(ServiceHooks::ConfigVersionCheckUrl);
}
std::string QELUtils::CDNUrl() {
    return ServiceHooks::Ask(ServiceHooks::ConfigCdnUrl);
}
std::string QELUtils::AvatarUrl() {
    return ServiceHooks::Ask(ServiceHooks::ConfigAvatarUrl);
}
std::string QELUtils::DBPath() {
    return QELDef::DataPath() + "/";
}
int32_t QELUtils::AndroidOSVersion() {
    return ServiceHooks::Ask(ServiceHooks::AndroidOSVersion);
}
void QELUtils::ExitProgram() {
    engine::Application::Quit();
}

// ---- files and versions -----------------------------------------------------

std::vector<uint8_t> QELUtils::ReadBytes(const std::string& fileName) {
    // Meant for files that must exist: a missing one trips the assertion instead of giving an
    // empty vector. A caller that can do without the file has to check first.
    std::optional<Bytes> bytes = FileUtils::ReadResBytes(fileName);
    Debuger::Assert(bytes.has_value(), "This File {0} Is Null!", fileName);
    return std::move(*bytes);
}

std::string QELUtils::ReadFile(const std::string& fileName) {
    Bytes bytes = ReadBytes(fileName);
    return fileio::StripBom(std::string(AsView(bytes)));
}

bool QELUtils::IsResourceInPackage(const std::string& relativeUrl) {
    if (relativeUrl.empty()) return false;
    return ServiceHooks::Ask(ServiceHooks::IsResourceLocal, relativeUrl);
}

std::string QELUtils::ReadVersionFile() {
    if (FileUtils::IsResInLocal("version.json")) return FileUtils::ReadResString("version.json");
    return FileUtils::ReadResString("version_32.json");
}

std::string QELUtils::ReadSdcardFile(const std::string& path) {
    return ServiceHooks::Ask(ServiceHooks::ReadSdcardFile, path);
}
bool QELUtils::WriteSdcardFile(const std::string& path, const std::string& content) {
    return ServiceHooks::Ask(ServiceHooks::WriteSdcardFile, path, content);
}
bool QELUtils::DeleteSdcardFile(const std::string& path) {
    return ServiceHooks::Ask(ServiceHooks::DeleteSdcardFile, path);
}

// Compares part by part as numbers, so "1.10" is greater than "1.9". When the shared parts are
// equal, the version with more parts is greater, which puts "1.2" below "1.2.0". Parsing stops at
// the first difference, so a malformed part after it, or beyond the shorter version, throws
// nothing.
int QELUtils::CompareVersion(const std::string& a, const std::string& b) {
    auto pa = SplitDots(a), pb = SplitDots(b);
    size_t common = std::min(pa.size(), pb.size());
    for (size_t i = 0; i < common; ++i) {
        int64_t x = VersionPart(pa[i], a, b), y = VersionPart(pb[i], a, b);
        if (x != y) return x < y ? -1 : 1;
    }
    if (pa.size() == pb.size()) return 0;
    return pa.size() < pb.size() ? -1 : 1;
}

// ---- digests -------------------------------------------------------------------

std::string QELUtils::CalcMD5(std::span<const uint8_t> data) {
    Md5 md5;
    md5.Update(data.data(), data.size());
    return md5.Final();
}

std::string QELUtils::CalcMD5(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f)
        throw std::filesystem::filesystem_error("cannot open for reading", path,
                                                std::make_error_code(std::errc::no_such_file_or_directory));
    Md5 md5;
    std::vector<char> buf(1 << 16);
    // The last read usually comes up short and sets the fail state while still delivering bytes,
    // so gcount decides what is hashed, not the stream state. An empty file adds no bytes.
    while (f) {
        f.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        if (f.gcount() > 0) md5.Update(buf.data(), static_cast<size_t>(f.gcount()));
    }
    // Reaching the end also leaves the stream failed; bad is what tells a real read error from it.
    if (f.bad())
        throw std::filesystem::filesystem_error("read failed", path,
                                                std::make_error_code(std::errc::io_error));
    return md5.Final();
}

std::string QELUtils::GetMd5Hash(std::string_view input) {
    Md5 md5;
    md5.Update(input.data(), input.size());
    return md5.Final();
}

std::vector<uint8_t> QELUtils::Str2Byte(const std::string& str) {
    // ASCII: every non-ASCII character (a whole UTF-8 sequence) becomes '?'.
    std::vector<uint8_t> out;
    out.reserve(str.size());
    for (size_t i = 0; i < str.size(); ++i) {
        auto c = static_cast<unsigned char>(str[i]);
        if (c < 0x80) {
            out.push_back(c);
            continue;
        }
        out.push_back('?');
        size_t extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        // A supplementary character is two UTF-16 units, so two '?'.
        if (extra == 3) out.push_back('?');
        // Skips only bytes that continue the sequence, so a cut-off character does not swallow the
        // ASCII text after it. The three bytes of a euro sign, for example, give a single '?'.
        while (extra-- > 0 && i + 1 < str.size() && (static_cast<unsigned char>(str[i + 1]) & 0xC0) == 0x80)
            ++i;
    }
    return out;
}

// ---- time ------------------------------------------------------------------------

int32_t QELUtils::TimeStamp() {
    using namespace std::chrono;
    return static_cast<int32_t>(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

std::string QELUtils::GetNowTicks() {
    using namespace std::chrono;
    // The value is milliseconds since the clock's epoch, as decimal text.
    return std::to_string(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

std::string QELUtils::SecondsToTimeString(int64_t seconds) {
    // Each remainder drops the larger units before the division: 93784 seconds are 1 day, 2 hours,
    // 3 minutes and 4 seconds, so "1d:02:03:04". Without a full day that part is left out, and 59
    // gives "00:00:59".
    int64_t d = seconds / 86400, h = seconds % 86400 / 3600, m = seconds % 3600 / 60, s = seconds % 60;
    auto two = [](int64_t v) { return v <= 9 ? "0" + std::to_string(v) : std::to_string(v); };
    std::string out = d > 0 ? std::to_string(d) + "d:" : std::string();
    return out + two(h) + ":" + two(m) + ":" + two(s);
}

// ---- device ------------------------------------------------------------------------

bool QELUtils::IsPad() {
    using engine::Application;
    using engine::RuntimePlatform;
    // Height over width: an upright 2048 by 1536 screen gives 1.33, a 2400 by 1080 one 2.22. In
    // the editor this shape alone decides; elsewhere it first rules out long screens and then the
    // platform is asked.
    float r = static_cast<float>(engine::Screen::height) / static_cast<float>(engine::Screen::width);
    RuntimePlatform p = Application::platform;
    bool editor = Application::isEditor || p == RuntimePlatform::OSXEditor ||
                  p == RuntimePlatform::WindowsEditor || p == RuntimePlatform::LinuxEditor;
    if (editor) return r <= kPadRatio;
    if (r >= 1.7777778f) return false;
    if (p == RuntimePlatform::IPhonePlayer)
        return engine::SystemInfo::Get().deviceModel.rfind("iPad", 0) == 0;
    if (p == RuntimePlatform::Android) {
        if (ServiceHooks::Ask(ServiceHooks::GetSdkResult, "isGooglePlayGamesOnPC", "") == "1")
            return r <= kPadRatio;
        return ServiceHooks::Ask(ServiceHooks::IsAndroidPad);
    }
    return false;
}

bool QELUtils::IsLowDevice() {
    // The answer is cached only after the script call succeeds with a result. While there is no
    // Lua manager the method returns false without caching, so an early call does not fix the
    // answer for later ones.
    if (_isLowDeviceCached) return _isLowDevice;
    if (!ScriptHost::HasLuaManager || !ScriptHost::HasLuaManager()) {
        engine::Console::Log("Run LuaManager first!");
        return false;
    }
    std::vector<ScriptValue> results;
    if (ScriptHost::Call("qel.Global.isLowDevice", {ScriptValue(1.0)}, &results) && !results.empty()) {
        const ScriptValue& v = results.front();
        // A Lua value as a boolean: only nil and false are false.
        _isLowDevice = !(std::holds_alternative<std::monostate>(v) ||
                         (std::holds_alternative<bool>(v) && !std::get<bool>(v)));
        _isLowDeviceCached = true;
    }
    return _isLowDevice;
}

void QELUtils::PrintMemoryInfo() {
    // In mallinfo2, arena is the heap without mapped blocks, hblkhd the mapped blocks, and
    // uordblks and fordblks the used and free bytes of the heap. Mapped blocks count as in use, so
    // hblkhd is added to both the reserved and the allocated figure.
    struct mallinfo2 mi = mallinfo2();
    constexpr double MB = 1024.0 * 1024.0;
    double lua = ScriptHost::LuaMemoryBytes ? ScriptHost::LuaMemoryBytes() : 0.0;
    engine::Console::Log(
        FormatWith("Memory: reserved {0:F2} MB, unused reserved {1:F2} MB, allocated {2:F2} MB, object "
                   "runtime heap {3:F2} MB, "
                   "lua {4:F2} MB",
                   (mi.arena + mi.hblkhd) / MB, mi.fordblks / MB, (mi.uordblks + mi.hblkhd) / MB,
                   mi.arena / MB, lua / MB));
}

// ---- start-up and scripts ------------------------------------------------------------

bool QELUtils::IsFirstStart() {
    // 0 means not looked up yet, 1 a first start and -1 a later one. The answer is kept so that
    // writing __version__ later in the same run does not change it.
    if (isFirstStart_ == 0)
        isFirstStart_ = engine::PlayerPrefs::GetString("__version__", "").empty() ? 1 : -1;
    return isFirstStart_ == 1;
}

void QELUtils::LogGameLoginEvent(const std::string& desc, int32_t stageId, const std::string& appVersion) {
    engine::Console::Log("LogGameLoginEvent " + std::to_string(stageId) + " " + desc);
    if (IsFirstStart()) ServiceHooks::Ask(ServiceHooks::LogGameLoginEvent, desc, stageId, appVersion);
}

void QELUtils::BigDataRecord(engine::GameObject* go, const std::string& type, const std::string& actType,
                             const std::string& other) {
    if (!go || go->IsDestroyed()) return;
    ScriptHost::Call("__G__BIGDATA_RECORD__", {GetFullPath(go), type, actType, other});
}

// ---- scene objects -------------------------------------------------------------------

engine::GameObject* QELUtils::CreateSceneObject(const std::string& name) {
    return engine::GameObject::Create(name);
}

engine::GameObject* QELUtils::FindSceneObject(const std::string& tag) {
    return engine::GameObject::FindWithTag(tag);
}

void QELUtils::SetTransformParent(engine::Transform* child, engine::Transform* parent) {
    if (!child) return;
    child->SetParent(parent);
    // Only the scale is reset here; position and rotation stay as SetParent leaves them, unlike in
    // AddChild.
    child->SetLocalScale(engine::Vector3::one());
}

engine::GameObject* QELUtils::AddChild(engine::GameObject* parent, engine::GameObject* go) {
    // With either side missing nothing is changed, and go is handed back as it came, which may be
    // null.
    if (!parent || !go) return go;
    engine::Transform* t = go->transform();
    t->SetParent(parent->transform(), false);
    t->SetLocalPosition(engine::Vector3::zero());
    t->SetLocalRotation(engine::Quaternion::identity());
    t->SetLocalScale(engine::Vector3::one());
    go->SetLayer(parent->layer());
    return go;
}

engine::GameObject* QELUtils::FindChild(engine::GameObject* obj, const std::string& name) {
    if (!obj) return nullptr;
    engine::Transform* t = obj->transform();
    for (int i = 0; i < t->childCount(); ++i) {
        engine::GameObject* c = t->GetChild(i)->gameObject();
        if (c->name() == name) return c;
    }
    return nullptr;
}

engine::Transform* QELUtils::FindDeepChild(engine::Transform* target, const std::string& childName) {
    if (!target) return nullptr;
    // This level is searched before descending, so a direct child beats a deeper one of the same
    // name. The descent is depth first: a match far down under the first child beats a shallower
    // one under the second.
    if (engine::Transform* direct = target->Find(childName)) return direct;
    for (int i = 0; i < target->childCount(); ++i)
        if (engine::Transform* found = FindDeepChild(target->GetChild(i), childName)) return found;
    return nullptr;
}

std::string QELUtils::GetFullPath(engine::GameObject* go) {
    if (!go || go->IsDestroyed()) return "";
    std::string path = go->name();
    engine::Transform* p = go->transform()->parent();
    // Appends ancestors from the object upwards, so Icon in Panel in Root gives "Icon/Panel/Root".
    // The walk ends after ten ancestors, or at the first whose name contains WindowLayer_, which
    // is left out.
    for (int i = 0; i < 10 && p; ++i, p = p->parent()) {
        const std::string& name = p->gameObject()->name();
        if (name.find("WindowLayer_") != std::string::npos) break;
        path += "/" + name;
    }
    return path;
}

void QELUtils::ActiveAll(engine::GameObject* root) {
    if (!root) return;
    engine::Transform* t = root->transform();
    for (int i = 0; i + 1 < t->childCount(); ++i) {
        engine::GameObject* c = t->GetChild(i)->gameObject();
        c->SetActive(true);
        ActiveAll(c);
    }
}

std::shared_ptr<engine::Material> QELUtils::CreateMaterialWithShader(
    const std::shared_ptr<engine::Shader>& shader) {
    return std::make_shared<engine::Material>(shader);
}

engine::Camera* QELUtils::CreateCamera(const std::string& name, const std::string& tag) {
    engine::GameObject* go = engine::GameObject::Create(name);
    if (!tag.empty()) go->SetTag(tag);
    return go->AddComponent<engine::Camera>();
}

std::shared_ptr<engine::Texture2D> QELUtils::CreateTexture2D(int width, int height,
                                                             engine::TextureFormat format, bool mipMap,
                                                             bool linear) {
    return std::make_shared<engine::Texture2D>("Texture2D", width, height, format, mipMap, linear);
}

std::vector<engine::Color> QELUtils::CreateColorList(int capacity) {
    std::vector<engine::Color> v;
    // A negative capacity is raised to 0, since the cast would turn it into a huge size and
    // reserve would throw. The list is returned empty; only its storage is prepared.
    v.reserve(static_cast<size_t>(std::max(capacity, 0)));
    return v;
}

std::vector<engine::Vector2> QELUtils::CreateVector2List(int capacity) {
    std::vector<engine::Vector2> v;
    v.reserve(static_cast<size_t>(std::max(capacity, 0)));
    return v;
}

// Moves cur towards tar for one frame like a critically damped spring. The caller keeps speed
// between calls, one variable for each smoothed value, because it carries the motion from frame to
// frame. A larger time makes the approach slower.
float QELUtils::SmoothDamp1(float cur, float tar, float& speed, float time) {
    float dt = engine::Time::deltaTime();
    // omega divides by time, so zero or a negative value is raised first.
    time = std::max(0.0001f, time);
    float omega = 2.0f / time;
    float x = omega * dt;
    // Approximates exp(-x) without calling exp: for x = 1 it gives 1 / 2.715 = 0.368, very close
    // to the exact value.
    float e = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    float change = cur - tar;
    float temp = (speed + omega * change) * dt;
    speed = (speed - omega * temp) * e;
    float out = tar + (change + temp) * e;
    // Never overshoot the target.
    if ((tar - cur > 0.0f) == (out > tar)) {
        // Rising from 0 to 10, an out of 10.5 makes both sides of the test true and is clamped.
        // Falling from 10 to 0, an out of 0.5 gives false and true, so it is kept. Speed is
        // cleared so that the next call starts from rest.
        out = tar;
        speed = 0.0f;
    }
    return out;
}

engine::Vector3 QELUtils::SmoothDamp3(engine::Vector3 cur, engine::Vector3 tar, engine::Vector3& speed,
                                      float time) {
    float dt = engine::Time::deltaTime();
    time = std::max(0.0001f, time);
    float omega = 2.0f / time;
    float x = omega * dt;
    float e = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    engine::Vector3 change = cur - tar;
    engine::Vector3 temp = (speed + change * omega) * dt;
    speed = (speed - temp * omega) * e;
    engine::Vector3 out = tar + (change + temp) * e;
    engine::Vector3 toTarget = tar - cur, past = out - tar;
    // An overshoot shows as a positive dot product, where the offset past the target points the
    // same way as the path towards it. From x = 0 to x = 10, out at 10.5 gives 10 * 0.5 = 5 and is
    // clamped, while 9 gives -10 and is kept.
    if (toTarget.x * past.x + toTarget.y * past.y + toTarget.z * past.z > 0) {
        out = tar;
        speed = engine::Vector3::zero();
    }
    return out;
}

}  // namespace qel
