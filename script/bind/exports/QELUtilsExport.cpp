// The general utilities as scripts call them. SmoothDamp1 takes the speed
// and returns it after the value; SmoothDamp3 updates the speed vector the
// script passes.
#include "script/bind/Registry.h"
#include "support/QELUtils.h"

namespace qel::lua {

namespace {

// Scripts digest in-memory data with GetMd5Hash; CalcMD5 takes a file path.
std::string CalcFileMD5(const std::string& path) {
    // The path object is built explicitly, so CalcMD5 is called in its file form: the text names a
    // file and is not itself the data to digest.
    return QELUtils::CalcMD5(std::filesystem::path(path));
}
std::string Md5(const std::string& input) {
    // Here the characters of input are the data. The view borrows them for the length of the call,
    // so nothing is copied on the way in.
    return QELUtils::GetMd5Hash(std::string_view(input));
}
// A Lua number is passed by value, so the script's own speed variable cannot be updated through an
// argument. The new speed therefore leaves through speedOut, which has no entry in the argument
// names given at registration because it is a result. A script calls "value, speed =
// SmoothDamp1(value, target, speed, time)" and passes the returned speed in again next time.
float SmoothDamp1(float cur, float tar, float speed, float time, float& speedOut) {
    // The native call both reads and writes its speed argument, so speedOut has to hold the
    // incoming speed first. With a speed of 2 it starts at 2, and the native call then replaces it
    // with the new speed.
    speedOut = speed;
    return QELUtils::SmoothDamp1(cur, tar, speedOut, time);
}
// The speed vector is the script's own value: it is updated in place.
engine::Vector3 SmoothDamp3(engine::Vector3 cur, engine::Vector3 tar, engine::Vector3& speed, float time) {
    // speed is handed on by reference, with no copy in between. The script must keep one vector
    // per motion and pass that same vector each time; a fresh one would lose the speed reached so
    // far.
    return QELUtils::SmoothDamp3(cur, tar, speed, time);
}

}  // namespace

// Most entries bind the native function directly. CalcMD5, GetMd5Hash, SmoothDamp1 and SmoothDamp3
// go through the wrappers above but keep the native names, so a change to one of those four
// signatures has to be made in its wrapper as well.
void LuaExport_QELUtils(Registry& r) {
    using U = QELUtils;
    // The defaults of CreateTexture2D belong to its last three arguments: CreateTexture2D(64, 32)
    // means format RGBA32, mipMap true and linear false. Their order must follow the names list.
    // DeviceInfo is bound readonly, so scripts can look at it but not assign it.
    r.ns("qel")
        .cls<U>("QELUtils")
        .method<&U::Lang>("Lang")
        .method<&U::GetSettingLanguage>("GetSettingLanguage")
        .method<&U::LangCode>("LangCode")
        .method<&U::TranslationLangCode>("TranslationLangCode")
        .method<&U::SupportLang>("SupportLang")
        .method<&U::SupportDeviceLang>("SupportDeviceLang")
        .method<&U::isArabicLang>("isArabicLang")
        .method<&U::IsJa>("IsJa")
        .method<&U::IsKo>("IsKo")
        .method<&U::SdkLang>("SdkLang")
        .method<&U::IsTWPkg>("IsTWPkg")
        .method<&U::IsENPkg>("IsENPkg")
        .method<&U::IsKRPkg>("IsKRPkg")
        .method<&U::IsAZPkg>("IsAZPkg")
        .method<&U::RunPlatform>("RunPlatform")
        .method<&U::GetBundleIdentifier>("GetBundleIdentifier")
        .method<&U::IsDebug>("IsDebug")
        .method<&U::IsTest>("IsTest")
        .method<&U::VersionCheckUrl>("VersionCheckUrl")
        .method<&U::CDNUrl>("CDNUrl")
        .method<&U::AvatarUrl>("AvatarUrl")
        .method<&U::DBPath>("DBPath")
        .method<&U::Is32Bit>("Is32Bit")
        .method<&U::Is64Bit>("Is64Bit")
        .method<&U::AndroidOSVersion>("AndroidOSVersion")
        .method<&U::IsIphoneWithBangs>("IsIphoneWithBangs")
        .method<&U::FileExistsWithDifferentCase>("FileExistsWithDifferentCase")
        .method<&U::MarktEditorDependencies>("MarktEditorDependencies")
        .field<&U::MaxInt>("MaxInt")
        .method<&U::ExitProgram>("ExitProgram")
        .method<&U::ReadBytes>("ReadBytes")
        .method<&U::ReadFile>("ReadFile")
        .method<&U::ReadVersionFile>("ReadVersionFile")
        .method<&U::IsResourceInPackage>("IsResourceInPackage")
        .method<&U::IsResourceInPackage2>("IsResourceInPackage2")
        .method<&U::ReadSdcardFile>("ReadSdcardFile")
        .method<&U::WriteSdcardFile>("WriteSdcardFile")
        .method<&U::DeleteSdcardFile>("DeleteSdcardFile")
        .method<&U::CompareVersion>("CompareVersion")
        .method<&CalcFileMD5>("CalcMD5", {}, {"path"})
        .method<&Md5>("GetMd5Hash", {}, {"input"})
        .method<&U::Str2Byte>("Str2Byte")
        .method<&U::TimeStamp>("TimeStamp")
        .method<&U::GetNowTicks>("GetNowTicks")
        .method<&U::SecondsToTimeString>("SecondsToTimeString")
        .method<&U::IsPad>("IsPad")
        .method<&U::IsLowDevice>("IsLowDevice")
        .method<&U::PrintMemoryInfo>("PrintMemoryInfo")
        .method<&U::IsFirstStart>("IsFirstStart")
        .method<&U::LogGameLoginEvent>("LogGameLoginEvent", {}, {"desc", "stageId", "appVersion"})
        .method<&U::BigDataRecord>("BigDataRecord", {}, {"go", "type", "actType", "other"})
        .readonly<&U::DeviceInfo>("DeviceInfo")
        .method<&U::CreateSceneObject>("CreateSceneObject")
        .method<&U::FindSceneObject>("FindSceneObject")
        .method<&U::SetTransformParent>("SetTransformParent")
        .method<&U::AddChild>("AddChild")
        .method<&U::FindChild>("FindChild")
        .method<&U::FindDeepChild>("FindDeepChild")
        .method<&U::GetFullPath>("GetFullPath")
        .method<&U::ActiveAll>("ActiveAll")
        .method<&U::CreateMaterialWithShader>("CreateMaterialWithShader")
        .method<&U::CreateCamera>("CreateCamera")
        .method<&U::CreateTexture2D>("CreateTexture2D", defaults(engine::TextureFormat::RGBA32, true, false),
                                     {"width", "height", "format", "mipMap", "linear"})
        .method<&U::CreateColorList>("CreateColorList")
        .method<&U::CreateVector2List>("CreateVector2List")
        .method<&SmoothDamp1>("SmoothDamp1", {}, {"cur", "tar", "speed", "time"})
        .method<&SmoothDamp3>("SmoothDamp3", {}, {"cur", "tar", "speed", "time"});
}

QEL_LUA_EXPORT(QELUtils)

}  // namespace qel::lua
