// Binary files under the persistent data directory (D, QELDef::DataPath).
#pragma once

#include <optional>
#include <string>

#include "support/FileIO.h"

namespace qel {

class BinaryUtils {
  public:
    static BinaryUtils& Instance();

    std::optional<Bytes> ReadFile(const std::string& filePath);
    void WriteFile(const std::string& filePath, const Bytes& bytes);
    bool RemoveFile(const std::string& filePath);
    bool ExistFile(const std::string& filePath);
    bool CopyFile(const std::string& src, const std::string& dest);

  private:
    BinaryUtils() = default;
};

}  // namespace qel
