// The method table of the Android layer as test rows: each row makes one
// program call and names the Java call it must become (receiver, method,
// typed arguments in order, result type), or no call at all. Both Java
// bridge backends run the same rows.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/java.h"

namespace qel {
class SdkInterface;
}

namespace qeltest {

struct BridgeRow {
    std::string name;
    std::function<void(qel::SdkInterface&)> call;
    std::string receiver;  // empty: the row makes no Java call
    std::string method;
    std::vector<engine::JavaValue> args;
    engine::JavaType returns = engine::JavaType::Void;
    // "receiver.method(String:a, int:5)": the line both backends log.
    std::string Expected() const;
};

std::vector<BridgeRow> SdkBridgeRows();
// "(String,int)void" of the row's Java call.
std::string RowSignature(const BridgeRow& row);

}  // namespace qeltest
