// Throughput of BidiInterface::GetDisplay (base level 2) against GNU FriBidi's
// fribidi_log2vis with Arabic joining and shaping, over the same corpus of
// about 10 MB of ~80-character lines mixing Arabic, Latin, digits and brackets.
// Both sides take UTF-8 lines and produce UTF-8 visual lines.
// Last line: "bidi: ratio=<our throughput / fribidi throughput>".
#include <fribidi.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "widgets/BidiInterface.h"
#include "widgets/TextUtf.h"

namespace {

// Builds the same lines on every run from a fixed seed. The modulo in pick keeps them equal across
// standard libraries too, since the output of mt19937 is standardised and that of the library's
// distributions is not. The total can pass the requested size by part of the last line.
std::vector<std::string> MakeCorpus(size_t bytes) {
    std::mt19937 rng(20240607);
    auto pick = [&](size_t n) { return size_t(rng() % n); };
    const std::u16string arabic =
        u"\u0627\u0628\u062A\u062B\u062C\u062D\u062E\u062F\u0630\u0631\u0632\u0633"
        u"\u0634\u0635\u0636\u0637\u0638\u0639\u063A\u0641\u0642\u0643\u0644\u0645"
        u"\u0646\u0647\u0648\u064A\u0629\u0649\u0623\u0625\u0622\u0621";
    const char* latin[] = {"game",  "level", "gold",  "castle", "army",
                           "Borgo", "hero",  "quest", "VIP",    "guild"};
    const char* brackets[] = {"(", ")", "[", "]", "{", "}", "<", ">"};
    std::vector<std::string> lines;
    size_t total = 0;
    while (total < bytes) {
        std::u16string line;
        // Length is counted in UTF-16 units and tested before each piece, so lines end a little
        // over 80: at 79 units, a bracketed pair of letters and its space make 84.
        while (line.size() < 80) {
            // Out of ten draws on average, five give Arabic words, two Latin words, and one each a
            // number, a bracketed pair and a punctuation mark.
            switch (pick(10)) {
                case 0:
                case 1:
                case 2:
                case 3:
                case 4: {  // Arabic word, sometimes with lam-alef or a diacritic
                    size_t len = 2 + pick(6);
                    for (size_t i = 0; i < len; ++i) {
                        // Lam followed by alef is joined into one ligature by shaping, so the
                        // output can have fewer characters than the input.
                        if (pick(12) == 0)
                            line += u"\u0644\u0627";
                        else
                            line += arabic[pick(arabic.size())];
                        if (pick(15) == 0) line += u'\u064E';
                    }
                    break;
                }
                case 5:
                case 6:
                    line += qel::text_utf::ToUtf16(latin[pick(10)]);
                    break;
                case 7:
                    line += qel::text_utf::ToUtf16(std::to_string(pick(100000)));
                    if (pick(3) == 0) line += u".5%";
                    break;
                case 8: {
                    // Doubling lands on an opening bracket, with its partner at the next index: a
                    // pick of 2 gives 4 and 5, "{" and "}".
                    size_t b = pick(4) * 2;
                    line += qel::text_utf::ToUtf16(brackets[b]);
                    line += arabic[pick(arabic.size())];
                    line += arabic[pick(arabic.size())];
                    line += qel::text_utf::ToUtf16(brackets[b + 1]);
                    break;
                }
                default:
                    line += pick(2) ? u"," : u":";
                    break;
            }
            line += u' ';
        }
        lines.push_back(qel::text_utf::ToUtf8(line));
        // Counts UTF-8 bytes, where an Arabic letter takes two, unlike the UTF-16 count that ends
        // a line.
        total += lines.back().size();
    }
    return lines;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Times one pass over the corpus. Adding up the output sizes gives the results a use, so the work
// cannot be optimised away.
double RunOurs(const std::vector<std::string>& lines, size_t& checksum) {
    auto t0 = std::chrono::steady_clock::now();
    for (const std::string& line : lines) checksum += BidiInterface::GetDisplay(line, 2).size();
    return Seconds(t0);
}

// Times the same pass through FriBidi, including both UTF-8 conversions. The buffers are kept
// between lines, so they reallocate only when a line outgrows their capacity.
double RunFribidi(const std::vector<std::string>& lines, size_t& checksum) {
    std::vector<FriBidiChar> logical, visual;
    std::vector<char> out;
    auto t0 = std::chrono::steady_clock::now();
    for (const std::string& line : lines) {
        // A line of n bytes decodes to at most n characters, and a character encodes to at most
        // four bytes: 100 bytes need 101 characters here and 401 output bytes, the extra one for
        // the terminator.
        logical.resize(line.size() + 1);
        visual.resize(line.size() + 1);
        out.resize(line.size() * 4 + 1);
        FriBidiStrIndex len = fribidi_charset_to_unicode(FRIBIDI_CHAR_SET_UTF8, line.data(),
                                                         FriBidiStrIndex(line.size()), logical.data());
        // Leaves the direction to be found from the text. It is set again for each line because
        // fribidi_log2vis writes the direction it resolved back into it.
        FriBidiParType base = FRIBIDI_PAR_ON;
        fribidi_log2vis(logical.data(), len, &base, visual.data(), nullptr, nullptr, nullptr);
        checksum += size_t(fribidi_unicode_to_charset(FRIBIDI_CHAR_SET_UTF8, visual.data(), len, out.data()));
    }
    return Seconds(t0);
}

}  // namespace

// Runs both sides in turn over one corpus and compares their best times, which are the least
// disturbed by other load on the machine.
int main() {
    const std::vector<std::string> lines = MakeCorpus(10u << 20);
    size_t bytes = 0;
    for (const auto& l : lines) bytes += l.size();
    std::printf("corpus: %zu lines, %.1f MB\n", lines.size(), bytes / 1e6);

    size_t ours = 0, theirs = 0;
    // The warm-up times are dropped, but its sizes still count, so each printed checksum covers
    // six passes.
    RunOurs(lines, ours);  // warm-up
    RunFribidi(lines, theirs);
    // Larger than a real pass takes, so the first repetition replaces it.
    double bestOurs = 1e9, bestTheirs = 1e9;
    for (int rep = 0; rep < 5; ++rep) {
        bestOurs = std::min(bestOurs, RunOurs(lines, ours));
        bestTheirs = std::min(bestTheirs, RunFribidi(lines, theirs));
    }
    // Megabytes are decimal, so the 10 << 20 byte target shows as 10.5 MB. The size cancels out of
    // the ratio: 0.10 s against 0.20 s for FriBidi gives 2.00, and above 1 means GetDisplay is
    // faster.
    const double oursMBs = bytes / 1e6 / bestOurs, theirsMBs = bytes / 1e6 / bestTheirs;
    std::printf("qel GetDisplay:        %8.1f MB/s (%.3f s)\n", oursMBs, bestOurs);
    std::printf("fribidi_log2vis:       %8.1f MB/s (%.3f s)\n", theirsMBs, bestTheirs);
    std::printf("checksums: %zu %zu\n", ours, theirs);
    std::printf("bidi: ratio=%.2f\n", oursMBs / theirsMBs);
    return 0;
}
