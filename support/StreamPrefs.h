// A typed key/value store kept in memory and saved as one file at a path
// the caller chooses. The file is the map as .NET's BinaryFormatter writes a
// Dictionary<string, object> (docs/stream-prefs.md), so tools on that side
// read and write it too. Main thread only.
//
// Getters return the default when the key is absent. A present key must
// hold the requested type exactly (an Int32 is not read by GetInt64, a
// Double not by GetFloat); asking for another type is a caller's error and
// fails an assertion (Debuger::Assert: "Assert Failed! " is logged, then
// qel::AssertionError is raised) naming the key and both types. A stored
// null reads as nullptr from GetBytes, as a null value from GetObject and
// as "" from GetString; for the other getters it is a wrong type too.
// GetObject accepts any stored kind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/Decimal.h"
#include "support/NrbfDictionary.h"

class StreamPrefs {
  public:
    using Value = qel::PrefValue;
    using Bytes = qel::PrefBytes;

    // Binds `path` and reads it. Returns false without a change when `path`
    // is already bound and `reload` is false, and false with the map kept
    // when no file is there. A file that cannot be read or is not such a
    // map leaves the map as it was, writes the reason to the console and
    // returns false; the path stays bound either way.
    static bool Load(const std::string& path, bool reload = false);
    // Writes the whole map to the bound path through "<path>.tmp" and a
    // rename, so a crash leaves the old file or the new one. Logs and returns
    // when no path is bound; file-system errors propagate
    // (std::filesystem::filesystem_error).
    static void Save();

    static std::vector<std::string> Keys();  // in insertion order
    static bool HasKey(const std::string& key);
    static void DeleteKey(const std::string& key);
    static void DeleteAll();  // the file is untouched until Save

    static bool GetBool(const std::string& key, bool defaultValue = false);
    static uint8_t GetByte(const std::string& key, uint8_t defaultValue = 0);
    static int8_t GetSByte(const std::string& key, int8_t defaultValue = 0);
    static char16_t GetChar(const std::string& key, char16_t defaultValue = 0);
    static int16_t GetInt16(const std::string& key, int16_t defaultValue = 0);
    static uint16_t GetUInt16(const std::string& key, uint16_t defaultValue = 0);
    static int32_t GetInt32(const std::string& key, int32_t defaultValue = 0);
    static int32_t GetInt(const std::string& key, int32_t defaultValue = 0) {
        return GetInt32(key, defaultValue);
    }
    static uint32_t GetUInt32(const std::string& key, uint32_t defaultValue = 0);
    static int64_t GetInt64(const std::string& key, int64_t defaultValue = 0);
    static uint64_t GetUInt64(const std::string& key, uint64_t defaultValue = 0);
    static float GetFloat(const std::string& key, float defaultValue = 0);
    static double GetDouble(const std::string& key, double defaultValue = 0);
    static qel::Decimal GetDecimal(const std::string& key, qel::Decimal defaultValue = {});
    static std::string GetString(const std::string& key, std::string defaultValue = {});
    static Bytes GetBytes(const std::string& key, Bytes defaultValue = nullptr);
    static Value GetObject(const std::string& key, Value defaultValue = {});

    static void SetBool(const std::string& key, bool value);
    static void SetByte(const std::string& key, uint8_t value);
    static void SetSByte(const std::string& key, int8_t value);
    // Throws std::invalid_argument for a lone surrogate, which the file
    // cannot hold.
    static void SetChar(const std::string& key, char16_t value);
    static void SetInt16(const std::string& key, int16_t value);
    static void SetUInt16(const std::string& key, uint16_t value);
    static void SetInt32(const std::string& key, int32_t value);
    static void SetInt(const std::string& key, int32_t value) { SetInt32(key, value); }
    static void SetUInt32(const std::string& key, uint32_t value);
    static void SetInt64(const std::string& key, int64_t value);
    static void SetUInt64(const std::string& key, uint64_t value);
    static void SetFloat(const std::string& key, float value);
    static void SetDouble(const std::string& key, double value);
    static void SetDecimal(const std::string& key, const qel::Decimal& value);
    static void SetString(const std::string& key, const std::string& value);
    // Keeps the caller's array itself: later changes to it are saved.
    static void SetBytes(const std::string& key, Bytes value);
    static void SetObject(const std::string& key, Value value);

    // The bound path ("" before the first Load).
    static const std::string& path();
};
