// File access by root for the scripts' own files. Byte contents travel as
// Lua strings, so the byte and text forms of a write are the same call.
#include "script/bind/Registry.h"
#include "support/FileUtils.h"

namespace qel::lua {

namespace {
using WriteText = void (*)(const std::string&, const std::string&);
}  // namespace

// Publishes the FileUtils functions to scripts as one flat class, each under its C++ name and with
// no wrapper in between, so renaming a function there calls for a matching change of its string
// here. The calls fall into two parallel families, Res and File, with variants for the app and
// data roots and copies that cross from one family to the other. No constructor or instance is
// registered.
void LuaExport_FileUtils(Registry& r) {
    using F = FileUtils;
    // WriteRes and WriteFile are cast to WriteText because a template argument must name exactly
    // one overload. Scripts thus reach the form taking two strings, and since std::string carries
    // its length, zero bytes in the contents pass through.
    r.cls<F>("FileUtils")
        .method<&F::IsResInApp>("IsResInApp")
        .method<&F::IsResInData>("IsResInData")
        .method<&F::IsResInLocal>("IsResInLocal")
        .method<&F::IsFileInApp>("IsFileInApp")
        .method<&F::IsFileInData>("IsFileInData")
        .method<&F::ReadResBytesInApp>("ReadResBytesInApp")
        .method<&F::ReadResStringInApp>("ReadResStringInApp")
        .method<&F::ReadResBytesInData>("ReadResBytesInData")
        .method<&F::ReadResStringInData>("ReadResStringInData")
        .method<&F::ReadResBytes>("ReadResBytes")
        .method<&F::ReadResString>("ReadResString")
        .method<&F::ReadFileBytesInApp>("ReadFileBytesInApp")
        .method<&F::ReadFileStringInApp>("ReadFileStringInApp")
        .method<&F::ReadFileBytesInData>("ReadFileBytesInData")
        .method<&F::ReadFileStringInData>("ReadFileStringInData")
        .method<&F::ReadShareFileBytesInData>("ReadShareFileBytesInData")
        .method<&F::ReadShareFileStringInData>("ReadShareFileStringInData")
        .method<&F::DeleteRes>("DeleteRes")
        .method<&F::DeleteFile>("DeleteFile")
        .method<&F::CopyRes>("CopyRes")
        .method<&F::CopyFile>("CopyFile")
        .method<&F::CopyRes2File>("CopyRes2File")
        .method<&F::CopyFile2Res>("CopyFile2Res")
        .method<static_cast<WriteText>(&F::WriteRes)>("WriteRes")
        .method<static_cast<WriteText>(&F::WriteFile)>("WriteFile")
        .method<&F::CreateResDirectory>("CreateResDirectory")
        .method<&F::CreateFileDirectory>("CreateFileDirectory")
        .method<&F::DeleteResDirectory>("DeleteResDirectory")
        .method<&F::DeleteFileDirectory>("DeleteFileDirectory")
        .method<&F::CopyResDirectory>("CopyResDirectory")
        .method<&F::CopyFileDirectory>("CopyFileDirectory")
        .method<&F::CopyRes2FileDirectory>("CopyRes2FileDirectory")
        .method<&F::CopyFile2ResDirectory>("CopyFile2ResDirectory")
        .method<&F::ListFiles>("ListFiles");
}

// The argument is the suffix of LuaExport_FileUtils, so the two names have to change together.
QEL_LUA_EXPORT(FileUtils)

}  // namespace qel::lua
