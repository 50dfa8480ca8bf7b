#pragma once

#include <initializer_list>
#include <string>
#include <unordered_set>
#include <vector>

namespace qel {

// A set of strings that remembers the order of first insertion (the
// configuration order that the language choice walks).
class StringSet {
  public:
    StringSet() = default;
    StringSet(std::initializer_list<std::string> items) {
        for (auto& s : items) insert(s);
    }
    bool insert(const std::string& s) {
        if (!index_.insert(s).second) return false;
        order_.push_back(s);
        return true;
    }
    bool contains(const std::string& s) const { return index_.count(s) > 0; }
    size_t size() const { return order_.size(); }
    bool empty() const { return order_.empty(); }
    auto begin() const { return order_.begin(); }
    auto end() const { return order_.end(); }

  private:
    std::unordered_set<std::string> index_;
    std::vector<std::string> order_;
};

}  // namespace qel
