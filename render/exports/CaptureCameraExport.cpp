// Camera capture for scripts.
#include "render/CaptureCamera.h"
#include "script/bind/Registry.h"

namespace qel::lua {

void LuaExport_CaptureCamera(Registry& r) {
    // A script callback gets its type from this delegate entry, the same CaptureCallback both
    // methods below use.
    r.delegate<CaptureCallback>("CaptureCamera.CaptureCallback");
    // An omitted callback becomes an empty CaptureCallback.
    r.cls<CaptureCamera>("CaptureCamera")
        .method<&CaptureCamera::CaptureJPG>("CaptureJPG", defaults(CaptureCallback()))
        .method<&CaptureCamera::CapturePNG>("CapturePNG", defaults(CaptureCallback()));
}

QEL_LUA_EXPORT(CaptureCamera)

}  // namespace qel::lua
