// The loaders' cache types and the memory bound scripts read and may change.
#include "res/loader/LoaderCacheConsts.h"
#include "script/bind/Registry.h"

namespace qel::lua {

void LuaExport_LoaderCacheConsts(Registry& r) {
    using C = LoaderCacheConsts;
    r.ns("qel")
        .cls<C>("LoaderCacheConsts")
        .constant<C::AUTO>("AUTO")
        .constant<C::CACHE>("CACHE")
        .constant<C::NOCACHE>("NOCACHE")
        .constant<C::ALWAYS>("ALWAYS")
        .constant<C::SCENE_BASE>("SCENE_BASE")
        .constant<C::AUDIO>("AUDIO")
        .constant<C::QUICK_GC>("QUICK_GC")
        .field<&C::LARGE_RAM_BOUND>("LARGE_RAM_BOUND");
}

QEL_LUA_EXPORT(LoaderCacheConsts)

}  // namespace qel::lua
