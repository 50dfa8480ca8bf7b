// The resource catalogue index for scripts. TryGetPendingInfo returns the
// flag, then the entry's res, md5, size and type.
#include "res/index/BundleResIndex.h"
#include "script/bind/Registry.h"

namespace qel::lua {

void LuaExport_BundleResIndex(Registry& r) {
    using B = BundleResIndex;
    r.cls<B>("BundleResIndex")
        .field<&B::LegacyMigrationSentinelKey>("LegacyMigrationSentinelKey")
        .method<&B::Load>("Load")
        .method<&B::RegisterPath>("RegisterPath", {}, {"path", "res", "md5", "size", "type"})
        .method<&B::Invalidate>("Invalidate", {}, {"path", "res", "md5", "size", "type"})
        .method<&B::TryGetPendingInfo>("TryGetPendingInfo", {}, {"path"})
        .method<&B::MigrateLegacyLazyKeys>("MigrateLegacyLazyKeys", {}, {"lazyKeyPrefix"});
}

QEL_LUA_EXPORT(BundleResIndex)

}  // namespace qel::lua
