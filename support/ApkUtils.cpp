/*
 * Answers package file queries through function pointers resolved from a native library. Lib()
 * loads the library and fills the table once; Ready() builds on it and hands over the package path
 * whenever that differs from the last one, so the queries go through Ready(). Callers test a
 * pointer before using it, so without the library existence reads as false and size as 0.
 */
#include "support/ApkUtils.h"

#include <mutex>
#include <vector>

#include "engine/device.h"
#include "native/quelmora/quelmora.h"
#include "support/NativeLibrary.h"
#include "support/QELLog.h"

namespace {

constexpr const char* kLibraryName = "libquelmora.so";

struct Imports {
    std::string path;
    DllAUSetPackageFn setPackage = nullptr;
    DllAUCreateInstanceFn createInstance = nullptr;
    DllAUDestroyInstanceFn destroyInstance = nullptr;
    DllAUIsFileExistFn isFileExist = nullptr;
    DllAUGetFileSizeFn getFileSize = nullptr;
    DllAUGetFileContentFn getFileContent = nullptr;
    DllAUReadFileContentFn readFileContent = nullptr;  // with a result; older readers lack it
};

template <class Fn>
void Resolve(const qel::NativeLibrary& lib, const char* name, Fn& out) {
    // Nothing checks the exported function against Fn, so the type of the field passed as out has
    // to match the library's real signature.
    out = reinterpret_cast<Fn>(lib.Symbol(name, "ApkUtils"));
}

// A static local is initialized once, even with several threads calling. A failed load is
// therefore kept as well: later calls get the same null pointers and empty path, with no second
// attempt.
const Imports& Lib() {
    static const Imports imports = [] {
        Imports im;
        qel::NativeLibrary lib = qel::NativeLibrary::Open(kLibraryName);
        if (!lib.handle) {
            QELLog::Error("ApkUtils", "cannot load {0}: {1}", kLibraryName, lib.error);
            return im;
        }
        im.path = lib.path;
        Resolve(lib, "DllAUSetPackage", im.setPackage);
        Resolve(lib, "DllAUCreateInstance", im.createInstance);
        Resolve(lib, "DllAUDestroyInstance", im.destroyInstance);
        Resolve(lib, "DllAUIsFileExist", im.isFileExist);
        Resolve(lib, "DllAUGetFileSize", im.getFileSize);
        Resolve(lib, "DllAUGetFileContent", im.getFileContent);
        Resolve(lib, "DllAUReadFileContent", im.readFileContent);
        return im;
    }();
    return imports;
}

// Points the library at the current package before a query; the engine's
// paths are settled at start, so this normally happens once.
std::mutex g_packageLock;
std::string g_package;
// Tells "not set yet" from an empty path, which would equal the initial g_package and so not reach
// setPackage.
bool g_packageSet = false;

const Imports& Ready() {
    const Imports& im = Lib();
    if (!im.setPackage) return im;
    std::string pkg = ApkUtils::PackagePath();
    std::lock_guard lock(g_packageLock);
    if (!g_packageSet || pkg != g_package) {
        // Recorded before the call, so a package that fails to open is logged once and not on each
        // query, until the path changes.
        g_package = pkg;
        g_packageSet = true;
        if (!im.setPackage(pkg.c_str())) QELLog::Error("ApkUtils", "cannot open the package {0}", pkg);
    }
    return im;
}

}  // namespace

std::string ApkUtils::PackagePath() {
    return engine::Application::platform == engine::RuntimePlatform::Android
               ? engine::Application::dataPath
               : engine::Application::streamingAssetsPath;
}

std::string ApkUtils::LibraryPath() {
    return Lib().path;
}

int64_t ApkUtils::CreateInstance() {
    const Imports& im = Ready();
    return im.createInstance ? im.createInstance() : 0;
}

void ApkUtils::DestroyInstance() {
    // Lib() and not Ready(), since closing must not first point the library at a package.
    const Imports& im = Lib();
    if (im.destroyInstance) im.destroyInstance();  // the next query opens it again
}

bool ApkUtils::IsFileExist(const std::string& fn, bool isLua) {
    const Imports& im = Ready();
    return im.isFileExist && im.isFileExist(fn.c_str(), isLua ? 1 : 0) != 0;
}

uint32_t ApkUtils::GetFileSize(const std::string& fn, bool isLua) {
    const Imports& im = Ready();
    return im.getFileSize ? im.getFileSize(fn.c_str(), isLua ? 1 : 0) : 0;
}

qel::Bytes ApkUtils::GetFileContent(const std::string& fn, bool isLua) {
    const Imports& im = Ready();
    qel::Bytes out(GetFileSize(fn, isLua));
    // A size of 0 ends here, so the library is not given the data pointer of an empty buffer.
    if (out.empty()) return out;
    // The reader with a result is preferred, because its failure can be logged and the buffer
    // dropped for an empty result.
    if (im.readFileContent) {
        if (!im.readFileContent(fn.c_str(), out.data(), isLua ? 1 : 0)) {
            QELLog::Error("ApkUtils", "cannot read the packaged file {0}: unreadable or corrupt", fn);
            return {};
        }
    } else if (im.getFileContent) {
        im.getFileContent(fn.c_str(), out.data(), isLua ? 1 : 0);
    }
    return out;
}
