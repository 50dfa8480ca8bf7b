/*
 * Sends its calls through one table of function pointers, built by whichever call comes first. A
 * failed load is kept too, so later calls give the same answer without trying again.
 */
#include "core/NativeCrash.h"

#include "support/NativeLibrary.h"
#include "support/QELLog.h"

namespace qel {

namespace {

struct Imports {
    void (*init)(const char*, NativeCrash::Callback) = nullptr;
    void (*crash)() = nullptr;
    std::string error;
};

// The initialiser of a local static runs once even when several threads arrive together.
const Imports& Lib() {
    static const Imports imports = [] {
        Imports im;
        NativeLibrary lib = NativeLibrary::Open("libbreakpad.so");
        if (!lib.handle) {
            QELLog::Error("NativeCrash", "cannot load libbreakpad.so: {0}", lib.error);
            im.error = "cannot load libbreakpad.so: " + lib.error;
            return im;
        }
        im.init = reinterpret_cast<decltype(im.init)>(lib.Symbol("initBreakpad", "NativeCrash"));
        im.crash = reinterpret_cast<decltype(im.crash)>(lib.Symbol("Crash", "NativeCrash"));
        if (!im.init || !im.crash) im.error = "libbreakpad.so lacks initBreakpad or Crash";
        return im;
    }();
    return imports;
}

}  // namespace

bool NativeCrash::initBreakpad(const std::string& supportPath, Callback callback) {
    // Tests only its own pointer, so this can work while Available reports false because Crash was
    // not found.
    if (!Lib().init) return false;
    Lib().init(supportPath.c_str(), callback);
    return true;
}

bool NativeCrash::Available(std::string& why) {
    why = Lib().error;
    return Lib().init && Lib().crash;
}

bool NativeCrash::Crash() {
    if (!Lib().crash) return false;
    Lib().crash();
    return true;
}

}  // namespace qel
