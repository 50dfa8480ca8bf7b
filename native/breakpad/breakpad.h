// The crash-dump library, loaded at run time under the name "breakpad"
// (libbreakpad.so) with its two functions resolved by name.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Called from the signal handler after a dump was attempted: `context` is
// the fatal signal number, `success` whether the dump file was written
// completely, `path` the dump file's path (valid during the call only).
typedef void (*NativeCrashCallBack)(int64_t context, bool success, const char* path);

// Installs the handlers for fatal signals (on an alternate stack) that write
// a dump into the directory `supportPath`. Calling it again replaces the
// directory and the callback.
__attribute__((visibility("default"))) void initBreakpad(const char* supportPath,
                                                         NativeCrashCallBack callback);

// Provokes a crash (an invalid memory write).
__attribute__((visibility("default"))) void Crash(void);

#ifdef __cplusplus
}
#endif
