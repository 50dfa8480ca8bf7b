// The start-up orchestrator as scripts drive it: configuration reloads,
// loading variants, device facts and the merge of background downloads.
#include "core/Core.h"
#include "script/bind/Registry.h"

namespace qel::lua {

// Describes Core to scripts as a qel class based on MonoBehaviour, then registers the same type
// with the engine's component registry. The two steps serve different needs: the class entry gives
// scripts the members to read and call, and the registry entry makes the type known to the engine
// as a component. Instance and the two UI roots are bound with a getter alone, so no setter is
// offered for them.
void LuaExport_Core(Registry& r) {
    r.ns("qel")
        .cls<Core>("Core")
        .base<engine::MonoBehaviour>()
        .prop<&Core::Instance>("Instance")
        .field<&Core::DOWNLOAD_INFOS_FILE>("DOWNLOAD_INFOS_FILE")
        .field<&Core::DOWNLOAD_INFOS_FILE_WEB>("DOWNLOAD_INFOS_FILE_WEB")
        .field<&Core::VERSION_JSON_FILE>("VERSION_JSON_FILE")
        .field<&Core::VERSION_JSON_FILE_32>("VERSION_JSON_FILE_32")
        .field<&Core::VERSION_JSON_FILE_OLD>("VERSION_JSON_FILE_OLD")
        .field<&Core::CONFIG_JSON_FILE>("CONFIG_JSON_FILE")
        .method<&Core::Reset>("Reset")
        .method<&Core::Run>("Run")
        .method<&Core::InitEngineConfig>("InitEngineConfig")
        .method<&Core::ReloadConfig>("ReloadConfig")
        .method<&Core::ReloadManifest>("ReloadManifest")
        .method<&Core::RecordDeviceInfo>("RecordDeviceInfo")
        .method<&Core::IsSupportASTC>("IsSupportASTC")
        .method<&Core::OnSilenceDownloaded>("OnSilenceDownloaded")
        .method<&Core::Version>("Version")
        .method<&Core::GenLoadingID>("GenLoadingID")
        .method<&Core::GetLoadingID>("GetLoadingID")
        .method<&Core::GetLoadingMusicID>("GetLoadingMusicID")
        .prop<&Core::loadingUIRoot>("loadingUIRoot")
        .prop<&Core::loading3DUIRoot>("loading3DUIRoot");
    // Separate from the class entry above: dropping it would leave the script members bound but
    // Core unregistered as a component.
    engine::ComponentRegistry::Register<Core>();
}

QEL_LUA_EXPORT(Core)

}  // namespace qel::lua
