#pragma once

namespace qel {
// Version of the framework library.
const char* FrameworkVersion();
}  // namespace qel
