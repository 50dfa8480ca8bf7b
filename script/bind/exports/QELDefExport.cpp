// The platform paths and constants. Scripts read them; only IsArabic, which
// the native code never uses, is theirs to set.
#include "core/QELDef.h"
#include "script/bind/Registry.h"

namespace qel::lua {

// Data members are bound with field, and values that a getter computes or fetches are bound with
// prop. IsArabic alone is given a setter beside its getter, which is what makes it assignable
// through a property. The calls that do work or return a name, such as InitResSetting and
// GetBuildPlatformName, stay methods, so scripts call them with parentheses.
void LuaExport_QELDef(Registry& r) {
    // The class is registered on r itself and not through r.ns("qel"), as ResManager and ResModule
    // are too. Moving it into the namespace would change the name under which existing scripts
    // find it.
    r.cls<QELDef>("QELDef")
        .field<&QELDef::HotResDir>("HotResDir")
        .field<&QELDef::ProductDir>("ProductDir")
        .field<&QELDef::ResBuildDir>("ResBuildDir")
        .field<&QELDef::ResBuildLZMADir>("ResBuildLZMADir")
        .field<&QELDef::ResDir>("ResDir")
        .field<&QELDef::ABExt>("ABExt")
        .field<&QELDef::LazyWebDownloadPrefix>("LazyWebDownloadPrefix")
        .field<&QELDef::LazyLz4DownloadPrefix>("LazyLz4DownloadPrefix")
        .field<&QELDef::LazyLuaDownloadPrefix>("LazyLuaDownloadPrefix")
        .field<&QELDef::LuaDirectory>("LuaDirectory")
        .field<&QELDef::AssetRootDirectory>("AssetRootDirectory")
        .field<&QELDef::FrameRate>("FrameRate")
        .field<&QELDef::LuaExt>("LuaExt")
        .field<&QELDef::LangFormat>("LangFormat")
        .field<&QELDef::PrefLangKey>("PrefLangKey")
        .field<&QELDef::LangUS>("LangUS")
        .field<&QELDef::LangTW>("LangTW")
        .method<&QELDef::InitResSetting>("InitResSetting")
        .prop<&QELDef::PkgName>("PkgName")
        .prop<&QELDef::AppPath>("AppPath")
        .prop<&QELDef::StrPath>("StrPath")
        .prop<&QELDef::DataPath>("DataPath")
        .prop<&QELDef::DatabasePath>("DatabasePath")
        .prop<&QELDef::LogPath>("LogPath")
        .prop<&QELDef::CrashPath>("CrashPath")
        .prop<&QELDef::DataResPathNoFileProtocol>("DataResPathNoFileProtocol")
        .prop<&QELDef::RelativeResPath>("RelativeResPath")
        .prop<&QELDef::DataResPath>("DataResPath")
        .prop<&QELDef::AppRawPath>("AppRawPath")
        .prop<&QELDef::AppResPath>("AppResPath")
        .prop<&QELDef::AppResPathNoFileProtocol>("AppResPathNoFileProtocol")
        .prop<&QELDef::EditorProductFullPath>("EditorProductFullPath")
        .prop<&QELDef::EditorResFullPath>("EditorResFullPath")
        .prop<&QELDef::EditorRawFullPath>("EditorRawFullPath")
        .prop<&QELDef::IsArabic, &QELDef::SetIsArabic>("IsArabic")
        .method<&QELDef::GetFileProtocol>("GetFileProtocol")
        .method<&QELDef::GetBuildPlatformName>("GetBuildPlatformName")
        .method<&QELDef::GetDefaultLang>("GetDefaultLang")
        .method<&QELDef::GetEditorActiveBuildTarget>("GetEditorActiveBuildTarget");
}

// The argument repeats the suffix of LuaExport_QELDef above. Every export file here keeps the two
// the same, so rename them together.
QEL_LUA_EXPORT(QELDef)

}  // namespace qel::lua
