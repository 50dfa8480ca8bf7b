/*
 * Logs a failed assertion, then throws the same text as an AssertionError.
 */
#include "support/Debuger.h"

namespace qel {

void Debuger::Fail(const std::string& formattedMsg, qel::SourceLocation where) {
    std::string text = "Assert Failed! " + formattedMsg;
    QELLog::LogErrorWithStack("Debuger", text, 2, where);
    throw AssertionError(text);
}

}  // namespace qel
