// A Lua state with the binding layer: the search list and the script file
// reader behind `require`, protected execution, global function calls by
// dotted name, the per-frame looper and the script-side waits.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/scene.h"
#include "script/bind/Registry.h"

namespace qel::lua {

// A failed chunk: the Lua message and the stack trace where it arose.
class LuaError : public std::runtime_error {
  public:
    LuaError(const std::string& msg, std::string trace) : std::runtime_error(msg), trace_(std::move(trace)) {}
    const std::string& trace() const { return trace_; }

  private:
    std::string trace_;
};

class LuaState {
  public:
    // Reads a script: the name as the loader passes it (module dots turned
    // into "/"), and the search patterns in order. Nothing when not found.
    using FileReader = std::function<std::optional<std::string>(const std::string& name,
                                                                const std::vector<std::string>& patterns)>;

    // A new state with the standard libraries and the binding core.
    LuaState();
    ~LuaState();
    LuaState(const LuaState&) = delete;
    LuaState& operator=(const LuaState&) = delete;

    lua_State* L() const { return L_; }
    StateData* data() { return &data_; }
    bool closed() const { return L_ == nullptr; }

    // Builds the exported program types into the state.
    void Bind();
    // Binding layer start-up: the script-side looper events and waits.
    void Start();
    bool started() const { return preludeRef_ != LUA_NOREF; }

    // "src/" is stored as "src/?.lua" (backslashes to "/", a "/" added).
    void AddSearchPath(const std::string& path);
    const std::vector<std::string>& searchPaths() const { return searchPaths_; }
    void SetFileReader(FileReader reader) { reader_ = std::move(reader); }
    std::optional<std::string> ReadScript(const std::string& name) const;

    // Runs a script file; its results. Throws LuaError.
    std::vector<LuaRef> DoFile(const std::string& fileName);
    // Runs a chunk of text. Throws LuaError.
    std::vector<LuaRef> DoString(const std::string& chunk, const std::string& chunkName = "LuaState");

    // Calls the global function at a dotted name ("a.b.c"). A missing
    // function is skipped (logged when logMiss); nothing on a miss or error.
    template <class... A>
    std::optional<std::vector<LuaRef>> Call(const std::string& name, bool logMiss, const A&... args) {
        return CallImpl(name, logMiss, [&](lua_State* L) {
            (PushResult<const A&>(L, args), ...);
            return static_cast<int>(sizeof...(A));
        });
    }
    std::optional<std::vector<LuaRef>> CallImpl(const std::string& name, bool logMiss,
                                                const std::function<int(lua_State*)>& pushArgs);
    // Pushes the function at a dotted name; false (nothing pushed) on a miss.
    bool PushFunction(const std::string& name);

    void Collect();
    int64_t MemoryBytes() const;
    // Stops script code that keeps one frame running longer than `seconds`
    // with a Lua error, after printing the Lua traceback of where it was.
    // 0 turns it off. Runs the JIT compiler off while on: compiled loops
    // would never look at the clock.
    void SetWatchdog(double seconds);
    // Releases what dead callbacks and references held (a safe point).
    void RefreshDelegates();
    // Host of the script-side waits (their frame tasks).
    void SetWaitHost(engine::MonoBehaviour* host);
    // The looper's per-phase dispatchers (after Start).
    int preludeRef() const { return preludeRef_; }

    void Close();

  private:
    std::vector<LuaRef> CollectResults(int base);
    void InstallLoader();

    lua_State* L_ = nullptr;
    StateData data_;
    std::vector<std::string> searchPaths_;
    FileReader reader_;
    int preludeRef_ = LUA_NOREF;
};

// Forwards the frame's update, late update and fixed update to the scripts:
// one protected Lua dispatcher call per phase per frame.
class LuaLooper : public engine::MonoBehaviour {
    ENGINE_OBJECT(LuaLooper)
  public:
    void Run(LuaState* state);
    void Update() override;
    void LateUpdate() override;
    void FixedUpdate() override;
    bool running() const { return token_ != nullptr; }

  private:
    void Dispatch(const char* phase, int nargs, double a = 0, double b = 0);
    std::shared_ptr<StateToken> token_;
    LuaState* state_ = nullptr;
};

}  // namespace qel::lua
