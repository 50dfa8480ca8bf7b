// How native code reaches the scripts without depending on the Lua host:
// the host fills these hooks when it starts. While a hook is empty the
// answer is "no Lua state" and nothing is called. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace qel {

using ScriptValue = std::variant<std::monostate, bool, double, std::string>;

struct ScriptHost {
    // Whether a LuaManager component exists.
    static inline std::function<bool()> HasLuaManager;
    // Whether a Lua state exists.
    static inline std::function<bool()> HasState;
    // Calls the global function at `path` (dots walk tables) in a protected
    // call; false when the state is gone or the function is not defined.
    // Results, when asked for, are filled with what it returned.
    static inline std::function<bool(const std::string& path, const std::vector<ScriptValue>& args,
                                     std::vector<ScriptValue>* results)>
        CallGlobal;
    // The Lua state's stack trace for a crash report.
    static inline std::function<std::string()> CrashStackTrace;
    // Memory in use by the Lua state, in bytes.
    static inline std::function<double()> LuaMemoryBytes;

    // A full collection of the script runtime (the Lua collection and the
    // refresh of the callback map); counted, so that callers can be checked.
    static inline std::function<void()> CollectGarbage;
    static inline int FullCollections = 0;
    static void FullCollect() {
        ++FullCollections;
        if (CollectGarbage) CollectGarbage();
    }

    static bool StateExists() { return HasState && HasState(); }
    static bool Call(const std::string& path, const std::vector<ScriptValue>& args,
                     std::vector<ScriptValue>* results = nullptr) {
        return StateExists() && CallGlobal && CallGlobal(path, args, results);
    }
};

}  // namespace qel
