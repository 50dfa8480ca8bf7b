// Connects the subsystems that the start-up sequence and the native code
// reach through hooks (StartupHooks, ScriptHost): the script host, the
// resource catalogue, and the others as they exist. An embedding calls it
// once before it adds AppEntry to the root object (qel-player does).
// Hooks that are already set (tests) are left as they are.
#pragma once

namespace qel {
void ConnectSubsystems();
}  // namespace qel
