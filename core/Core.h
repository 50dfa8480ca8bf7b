// The start-up orchestrator on the root object: resets the engine settings,
// migrates the persistent resources after an application version change,
// reads the engine configuration, records device facts and chooses the
// loading-screen and loading-music variants.
#pragma once

#include <cstdint>
#include <string>

#include "engine/scene.h"

namespace qel {

class Core : public engine::MonoBehaviour {
    ENGINE_OBJECT(Core)
  public:
    static inline const std::string DOWNLOAD_INFOS_FILE = "downloads.info";
    static inline const std::string DOWNLOAD_INFOS_FILE_WEB = "downloads_web.info";
    static inline const std::string VERSION_JSON_FILE = "version.json";
    static inline const std::string VERSION_JSON_FILE_32 = "version_32.json";
    static inline const std::string VERSION_JSON_FILE_OLD = "version_old.json";
    static inline const std::string CONFIG_JSON_FILE = "config.json";

    static Core* Instance();

    void Reset();
    void Run();
    void InitEngineConfig();
    void ReloadConfig() { InitEngineConfig(); }
    void ReloadManifest();
    void RecordDeviceInfo();
    bool IsSupportASTC();
    void OnSilenceDownloaded();
    std::string Version();
    void GenLoadingID();
    int32_t GetLoadingID() const { return loadingID; }
    int32_t GetLoadingMusicID();

    // The UI roots of the objects tagged "LVexo" and "LVexo3D"; null while
    // there is none.
    engine::Component* loadingUIRoot();
    engine::Component* loading3DUIRoot();

    // The migration of the persistent resource directory to the catalogue
    // of application version `app` (both catalogues are read from files).
    static void MigrateResources(const std::string& app);

    int32_t loadingID = 0;
    int32_t loadingMusicID = 0;

  private:
    static int32_t DeviceHash();
    engine::Ref<engine::Component> loadingUIRoot_, loading3DUIRoot_;
};

}  // namespace qel
