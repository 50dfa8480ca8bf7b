// Kills a forked writer at random moments around one replace of a file and
// tells what each round left: the old content, the new one, or neither.
#pragma once

#include <functional>
#include <string>

namespace qeltest {

struct KillOutcomes {
    int sawOld = 0, sawNew = 0;
    std::string torn;  // what the first torn round left, described; empty when none
    int rounds = 0;
};

// Each round: `reset` puts the old content in place (parent); a forked child
// runs `write` once (the replace under test) and is killed with SIGKILL at a
// random moment between its start and about twice the time one write takes
// here; `classify` then reads the result: 0 old, 1 new, anything else torn
// (`describe` says what was found). Runs at least `minRounds` and stops once
// both outcomes were seen, at most `maxRounds`.
KillOutcomes KillDuringWrite(const std::function<void()>& reset, const std::function<void()>& write,
                             const std::function<int()>& classify,
                             const std::function<std::string()>& describe, int minRounds = 8,
                             int maxRounds = 60);

}  // namespace qeltest
