// Which Arabic ligatures the reshaper applies: every ligature presentation
// form by its Unicode name (without the form suffix), with its switch.
#pragma once

#include <map>
#include <string>
#include <string_view>

class LigaturesConf {
  public:
    // Name -> switched on.
    static const std::map<std::string, bool, std::less<>>& Table();
    static bool IsOn(std::string_view name);
};
