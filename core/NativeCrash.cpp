#include "core/NativeCrash.h"

#include "support/NativeLibrary.h"
#include "support/QELLog.h"

namespace qel {

namespace {

struct Imports {
    void (*init)(const char*, NativeCrash::Callback) = nullptr;
    void (*crash)() = nullptr;
};

const Imports& Lib() {
    static const Imports imports = [] {
        Imports im;
        NativeLibrary lib = NativeLibrary::Open("libbreakpad.so");
        if (!lib.handle) {
            QELLog::Error("NativeCrash", "cannot load libbreakpad.so: {0}", lib.error);
            return im;
        }
        im.init = reinterpret_cast<decltype(im.init)>(lib.Symbol("initBreakpad", "NativeCrash"));
        im.crash = reinterpret_cast<decltype(im.crash)>(lib.Symbol("Crash", "NativeCrash"));
        return im;
    }();
    return imports;
}

}  // namespace

bool NativeCrash::initBreakpad(const std::string& supportPath, Callback callback) {
    if (!Lib().init) return false;
    Lib().init(supportPath.c_str(), callback);
    return true;
}

bool NativeCrash::Crash() {
    if (!Lib().crash) return false;
    Lib().crash();
    return true;
}

}  // namespace qel
