// Binary files under the persistent data directory, for scripts.
#include "script/bind/Registry.h"
#include "support/BinaryUtils.h"

namespace qel::lua {

namespace {
// Registers the binary file helper under qel. Its instance property goes through a local function
// that forwards to BinaryUtils::Instance(); the qualified call is what keeps that forwarder from
// calling itself.
BinaryUtils& Instance() {
    return BinaryUtils::Instance();
}
}  // namespace

void LuaExport_BinaryUtils(Registry& r) {
    using B = BinaryUtils;
    r.ns("qel")
        .cls<B>("BinaryUtils")
        .singleton()
        .prop<&Instance>("Instance")
        .method<&B::ReadFile>("ReadFile")
        .method<&B::WriteFile>("WriteFile")
        .method<&B::RemoveFile>("RemoveFile")
        .method<&B::ExistFile>("ExistFile")
        .method<&B::CopyFile>("CopyFile");
}

QEL_LUA_EXPORT(BinaryUtils)

}  // namespace qel::lua
