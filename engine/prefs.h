// Key-value preference store of strings, integers and floats, kept in
// SQLite in the persistent data directory. Every setter commits before it
// returns, so a killed process loses nothing a setter returned from; Save
// is a checkpoint of the write-ahead log, never a window for corruption.
#pragma once

#include <string>

namespace engine {

class PlayerPrefs {
  public:
    static void SetString(const std::string& key, const std::string& value);
    static std::string GetString(const std::string& key, const std::string& def = "");
    static void SetInt(const std::string& key, int value);
    static int GetInt(const std::string& key, int def = 0);
    static void SetFloat(const std::string& key, float value);
    static float GetFloat(const std::string& key, float def = 0.0f);
    static bool HasKey(const std::string& key);
    static void DeleteKey(const std::string& key);
    static void DeleteAll();
    static void Save();

    // Opens the store file "prefs.sqlite" in `directory` (created when
    // missing). Without an open store the preferences live in memory.
    static void Open(const std::string& directory);
    static void Close();
    static std::string FilePath();
};

}  // namespace engine
