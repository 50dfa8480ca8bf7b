// File access by root: "Res" operations address the persistent resource
// directory (R, QELDef::DataResPathNoFileProtocol), "File" operations the
// persistent data directory (D, QELDef::DataPath, joined with "/"), and
// "InApp" operations the packaged files through ApkUtils ("Res": under
// QELDef::RelativeResPath; "File": relative to the assets root).
// Booleans report whether the source existed; missing files give empty
// results; other file-system failures throw std::filesystem::filesystem_error.
#pragma once

#include <optional>
#include <string>

#include "support/FileIO.h"

class FileUtils {
  public:
    using Bytes = qel::Bytes;

    static bool IsResInApp(const std::string& path);
    static bool IsResInData(const std::string& path);
    static bool IsResInLocal(const std::string& path);
    static bool IsFileInApp(const std::string& path);
    static bool IsFileInData(const std::string& path);

    // Packaged reads are unguarded: callers ask IsResInApp/IsFileInApp first.
    static Bytes ReadResBytesInApp(const std::string& path);
    static std::string ReadResStringInApp(const std::string& path);
    static std::optional<Bytes> ReadResBytesInData(const std::string& path);
    static std::string ReadResStringInData(const std::string& path);
    // R first, then the package.
    static std::optional<Bytes> ReadResBytes(const std::string& path);
    static std::string ReadResString(const std::string& path);

    static Bytes ReadFileBytesInApp(const std::string& path);
    static std::string ReadFileStringInApp(const std::string& path);
    static std::optional<Bytes> ReadFileBytesInData(const std::string& path);
    static std::string ReadFileStringInData(const std::string& path);
    // For files another component still writes (the log file).
    static std::optional<Bytes> ReadShareFileBytesInData(const std::string& path);
    static std::string ReadShareFileStringInData(const std::string& path);

    static bool DeleteRes(const std::string& path);
    static bool DeleteFile(const std::string& path);
    static bool CopyRes(const std::string& src, const std::string& dest);
    static bool CopyFile(const std::string& src, const std::string& dest);
    static bool CopyRes2File(const std::string& src, const std::string& dest);
    static bool CopyFile2Res(const std::string& src, const std::string& dest);

    static void WriteRes(const std::string& path, const Bytes& bytes);
    static void WriteRes(const std::string& path, const std::string& text);
    static void WriteFile(const std::string& path, const Bytes& bytes);
    static void WriteFile(const std::string& path, const std::string& text);

    static void CreateResDirectory(const std::string& path);
    static void CreateFileDirectory(const std::string& path);
    static bool DeleteResDirectory(const std::string& path);
    static bool DeleteFileDirectory(const std::string& path);
    static bool CopyResDirectory(const std::string& src, const std::string& dest);
    static bool CopyFileDirectory(const std::string& src, const std::string& dest);
    static bool CopyRes2FileDirectory(const std::string& src, const std::string& dest);
    static bool CopyFile2ResDirectory(const std::string& src, const std::string& dest);

    // JSON array of the names of the files directly in D/path.
    static std::string ListFiles(const std::string& path);
};
