// The assertion routine: logs "Assert Failed! " and the message as an error
// with its caller's position, then raises qel::AssertionError.
#pragma once

#include <stdexcept>
#include <string>
#include "support/SourceLocation.h"

#include "support/QELLog.h"

namespace qel {

class AssertionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Debuger {
  public:
    static void Assert(bool result, qel::SourceLocation where = qel::SourceLocation::current()) {
        if (!result) Fail(std::string(), where);
    }
    template <class... A>
    static void Assert(bool result, qel::LocatedText msg, const A&... args) {
        if (result) return;
        Fail(msg.text.empty() ? std::string() : qel::FormatWith(msg.text, args...), msg.where);
    }

    [[noreturn]] static void Fail(const std::string& formattedMsg, qel::SourceLocation where);
};

}  // namespace qel
