// The loading facade as scripts reach it: progress listeners, the cache-type
// release, the collection pass, low-memory handling and the downloads into
// the resource directory.
#include "res/facade/ResourceLoader.h"
#include "script/bind/Registry.h"

namespace qel::lua {

namespace {

using RL = ResourceLoader;

// Returns a copy of the delegate, so changing the returned value does not alter the loader; a new
// handler has to be assigned through SetOnLowMem.
RL::LowMemDelegate GetOnLowMem(RL& r) {
    return r.OnLowMem;
}
// nil restores the default handling.
void SetOnLowMem(RL& r, RL::LowMemDelegate cb) {
    // Stores an empty delegate in place of the NoOp that stands for nil. Keeping the NoOp would
    // leave a handler set that does nothing, and the default handling would not come back.
    r.OnLowMem = cb == Traits<RL::LowMemDelegate>::NoOp() ? RL::LowMemDelegate() : std::move(cb);
}
// Spells out the full argument list so that the registration can supply defaults for the last two:
// without them, interval is 0 and size is 0.
void DownloadBundle(RL& r, const std::string& url, const std::string& filePath, const std::string& md5,
                    RL::DownloadDelegate cb, float interval, int32_t size) {
    r.DownloadBundle(url, filePath, md5, std::move(cb), interval, size);
}

}  // namespace

void LuaExport_ResourceLoader(Registry& r) {
    // The enumeration and the delegates carry the qel prefix as well, because they are registered
    // through q like the class.
    auto q = r.ns("qel");
    q.enumeration<DownloadStatus>("DownloadStatus")
        .value("DOWNLOAD_SUCCESS", DownloadStatus::DOWNLOAD_SUCCESS)
        .value("DOWNLOAD_FAILED", DownloadStatus::DOWNLOAD_FAILED)
        .value("DOWNLOAD_PROGRESS", DownloadStatus::DOWNLOAD_PROGRESS);
    q.delegate<RL::DownloadDelegate>("ResourceLoader.DownloadDelegate");
    q.delegate<RL::DownloadDelegate2>("ResourceLoader.DownloadDelegate2");
    q.delegate<RL::DownloadProgressDelegate>("ResourceLoader.DownloadProgressDelegate");
    q.delegate<RL::LowMemDelegate>("ResourceLoader.LowMemDelegate");
    // OnLowMem is a property with the two accessors above, not a plain field, so that every
    // assignment from a script passes through the nil check. OnLowMemory is a separate entry: a
    // method that scripts can call.
    q.cls<RL>("ResourceLoader")
        .base<engine::MonoBehaviour>()
        .prop<&RL::Instance>("Instance")
        .prop_ext<&GetOnLowMem, &SetOnLowMem>("OnLowMem")
        .method<&RL::AddDownloadProgressCallback>("AddDownloadProgressCallback")
        .method<&RL::DeleteDownloadProgressCallback>("DeleteDownloadProgressCallback")
        .method<&RL::ReleaseLodersByType>("ReleaseLodersByType")
        .method<&RL::ReleasePreloadAbs>("ReleasePreloadAbs")
        .method<&RL::ForceGC>("ForceGC")
        .method<&RL::LoadWWWText>("LoadWWWText")
        .ext<&DownloadBundle>("DownloadBundle", defaults(0.0f, 0))
        .method<&RL::DownloadBundle2>("DownloadBundle2")
        .method<&RL::DownloadBinary>("DownloadBinary")
        .method<&RL::OnLowMemory>("OnLowMemory");
}

QEL_LUA_EXPORT(ResourceLoader)

}  // namespace qel::lua
