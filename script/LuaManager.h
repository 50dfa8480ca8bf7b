// Owner of the one Lua state: opens the native libraries, exports the
// program's types, starts "main.lua" and keeps the looper running.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/scene.h"
#include "script/bind/LuaState.h"

namespace qel {

class LuaManager : public engine::MonoBehaviour {
    ENGINE_OBJECT(LuaManager)
  public:
    LuaManager();
    ~LuaManager() override;

    static LuaManager* Instance();
    // The live component, or null (no assertion).
    static LuaManager* Current() { return instance; }

    void Reset();
    void Run();
    std::vector<lua::LuaRef> DoFile(const std::string& fileName);
    void SafeDoString(const std::string& str);
    void LoadScript(const std::string& name);
    // Calls a global function (dotted names allowed); nothing on a miss.
    template <class... A>
    std::optional<std::vector<lua::LuaRef>> CallFunction(const std::string& funcName, const A&... args) {
        if (!luaState_) return std::nullopt;
        return luaState_->Call(funcName, true, args...);
    }
    // The script-facing form: remaining arguments as they come.
    std::optional<std::vector<lua::LuaRef>> CallFunctionArgs(const std::string& funcName,
                                                             const lua::Variadic& args);
    // Entry points the program calls: skipped silently when missing.
    template <class... A>
    std::optional<std::vector<lua::LuaRef>> CallEntry(const std::string& funcName, const A&... args) {
        if (!luaState_) return std::nullopt;
        return luaState_->Call(funcName, false, args...);
    }

    lua::LuaState* getLuaState() const { return luaState_.get(); }
    lua::LuaLooper* getLuaLooper() const { return luaLooper_.get(); }
    void LuaGC();
    void ClearLua();
    void RefreshDelegateMap();
    // Kilobytes in use by the state (0 without one).
    int GetLuaMemory() const;

    void OnDestroy() override;

    // Whether the last Run failed to run "main.lua" (load or top-level error).
    bool mainFailed() const { return mainFailed_; }
    // Longest time the scripts may keep one frame running before they are
    // stopped with a traceback; 0 (the default, as in release embeddings)
    // is off. Applies to states built afterwards.
    static inline double frameWatchdogSeconds = 0;

  private:
    static inline LuaManager* instance = nullptr;
    bool mainFailed_ = false;
    std::unique_ptr<lua::LuaState> luaState_;
    engine::Ref<lua::LuaLooper> luaLooper_;
};

// Marker component of objects built by scripts.
class LuaBehaviour : public engine::MonoBehaviour {
    ENGINE_OBJECT(LuaBehaviour)
};

}  // namespace qel
