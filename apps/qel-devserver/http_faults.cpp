/*
 * Turns key=value text into the fields of a Fault. ParseFault cuts a list into items and hands
 * each to ApplyFaultItem, which picks the field by its key and checks the value. Fields already
 * written stay written when a later item fails, so a caller that gets false must discard the
 * Fault.
 */
#include "apps/qel-devserver/http_faults.h"

#include <charconv>
#include <cmath>
#include <string>

namespace devserver {

namespace {

// Seconds, counts and offsets: finite and not negative.
template <class T>
bool ParseNumber(std::string_view v, T& out) {
    if constexpr (std::is_floating_point_v<T>) {
        try {
            size_t used = 0;
            double d = std::stod(std::string(v), &used);
            // stod accepts inf and nan, so finiteness is tested, and used must cover the whole
            // text, so that 1.5s is refused.
            if (used != v.size() || !std::isfinite(d) || d < 0) return false;
            out = static_cast<T>(d);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    } else {
        T n{};
        auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
        if (ec != std::errc() || p != v.data() + v.size() || n < 0) return false;
        out = n;
        return true;
    }
}

}  // namespace

// An unknown key returns false with err untouched, whereas a bad value fills err. ParseFault tells
// the two apart by an empty err, so err must be empty on entry.
bool ApplyFaultItem(std::string_view key, std::string_view value, Fault& f, std::string& err) {
    bool ok;
    if (key == "delay")
        ok = ParseNumber(value, f.delay);
    else if (key == "stall")
        ok = ParseNumber(value, f.stall);
    else if (key == "stallAfter")
        ok = ParseNumber(value, f.stallAfter);
    else if (key == "truncate")
        ok = ParseNumber(value, f.truncate);
    else if (key == "flip")
        ok = ParseNumber(value, f.flip);
    else if (key == "status")
        ok = ParseNumber(value, f.status) && f.status >= 100 && f.status <= 999;
    else if (key == "reset")
        ok = ParseNumber(value, f.reset);
    else if (key == "tag")
        ok = true;  // no fault: keeps otherwise equal URLs apart
    else if (key == "redirect")
        ok = !(f.redirect = std::string(value)).empty();
    else
        return false;
    if (!ok) err = "bad value for " + std::string(key) + ": " + std::string(value);
    return ok;
}

bool ParseFault(std::string_view items, Fault& fault, std::string& err) {
    while (!items.empty()) {
        size_t end = items.find_first_of(",&");
        std::string_view item = items.substr(0, end);
        items = end == std::string_view::npos ? std::string_view() : items.substr(end + 1);
        // Empty items are skipped, so delay=1,,flip=0 sets two fields and a trailing comma is no
        // error.
        if (item.empty()) continue;
        size_t eq = item.find('=');
        if (eq == std::string_view::npos) {
            err = "expected key=value: " + std::string(item);
            return false;
        }
        if (!ApplyFaultItem(item.substr(0, eq), item.substr(eq + 1), fault, err)) {
            if (err.empty()) err = "unknown fault: " + std::string(item.substr(0, eq));
            return false;
        }
    }
    return true;
}

}  // namespace devserver
