// The gateway to the game's Android layer: outgoing calls on the current
// activity through the Java bridge, callbacks coming back as messages to the
// "SdkInterface" scene object.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "engine/java.h"
#include "engine/scene.h"
#include "support/Callback.h"

namespace qel {

using SdkCallback = Callback<void(const std::string&)>;

class SdkInterface : public engine::MonoBehaviour {
    ENGINE_OBJECT(SdkInterface)
  public:
    // The engine's Java player class and its static field with the activity.
    static inline const std::string JAVA_PLAYER_CLASS = "com.quelmora.engine.EnginePlayer";
    static inline const std::string CURRENT_ACTIVITY_FIELD = "currentActivity";

    static SdkInterface* Instance();

    MulticastCallback<void(const std::string&)> onSdkCallback;
    std::unordered_map<int32_t, SdkCallback> onSdkCallbacks;

    // Re-acquires the activity handle and forgets every callback.
    void Reset();
    // Pushes the SDK language.
    void Run();
    void SetSDKLanguage();

    std::string GetDeviceID();
    std::string getLang();
    std::string ReadSdcardFile(const std::string& path);
    bool WriteSdcardFile(const std::string& path, const std::string& content);
    bool DeleteSdcardFile(const std::string& path);
    int32_t AndroidOSVersion();
    bool IsAndroidPad();
    std::string GetSdkResult(const std::string& method, const std::string& param);
    void LogGameLoginEvent(const std::string& info, int32_t stageId, const std::string& appVersion);

  private:
    engine::AndroidJavaObject& Activity();
    engine::AndroidJavaObject currentActivity_;
};

}  // namespace qel
