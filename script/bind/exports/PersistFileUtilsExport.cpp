// Files under the persistent resource directory, for scripts.
#include "script/bind/Registry.h"
#include "support/PersistFileUtils.h"

namespace qel::lua {

namespace {
// Gives the Instance property below a function of this file to bind. It returns a reference, so
// scripts reach the one shared object and no copy is made here.
PersistFileUtils& Instance() {
    return PersistFileUtils::Instance();
}
// Naming std::string_view at the call settles which argument form GetMd5Hash receives. The view
// borrows the script's string and is used only during the call, while input still exists; the
// digest comes back as a string of its own.
std::string Md5(const std::string& input) {
    return PersistFileUtils::GetMd5Hash(std::string_view(input));
}
}  // namespace

void LuaExport_PersistFileUtils(Registry& r) {
    using P = PersistFileUtils;
    r.ns("qel")
        .cls<P>("PersistFileUtils")
        .singleton()
        .prop<&Instance>("Instance")
        .method<&P::WriteToFile>("WriteToFile")
        .method<&P::ReadFromFile>("ReadFromFile")
        .method<&P::ReadBytes>("ReadBytes")
        .method<&P::RemoveFile>("RemoveFile")
        .method<&P::ExistFile>("ExistFile")
        .method<&P::CopyFile>("CopyFile")
        .method<&P::CopyDirectory>("CopyDirectory")
        .method<&P::RemoveBundleDirectory>("RemoveBundleDirectory")
        .method<&P::CreateBundleFile>("CreateBundleFile")
        .method<&P::CreateTmpBundleFile>("CreateTmpBundleFile")
        .method<&Md5>("GetMd5Hash")
        .method<&P::GetCrashDirectory>("GetCrashDirectory")
        .method<&P::ListFiles>("ListFiles");
}

QEL_LUA_EXPORT(PersistFileUtils)

}  // namespace qel::lua
