// Runs the Lua test files of tests/lua/ in a real state built by LuaManager:
// each file returns a table of test functions. A test may return a
// function, which runs after three frames to check what they did.
#include <filesystem>

#include "LuaTestSupport.h"
#include "qel_build_settings.h"

namespace {

std::vector<std::string> LuaTestFiles() {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(std::filesystem::path(QEL_SOURCE_DIR) / "tests/lua"))
        if (e.path().extension() == ".lua") out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

class LuaFiles : public ::testing::TestWithParam<std::string> {};

TEST_P(LuaFiles, Pass) {
    qeltest::LuaHost h;
    auto file = std::filesystem::path(QEL_SOURCE_DIR) / "tests/lua" / GetParam();
    qeltest::WriteFile(h.package / "src" / GetParam(), qeltest::ReadFile(file));
    h.mgr->Run();  // no main.lua: reported, the looper still starts
    std::string mod = GetParam().substr(0, GetParam().size() - 4);
    h.Do("suite = require('" + mod +
         "')\n"
         "results = {}\n"
         "later = {}\n"
         "for name, fn in pairs(suite) do\n"
         "  local ok, err = xpcall(fn, debug.traceback)\n"
         "  if not ok then results[#results + 1] = name .. ': ' .. tostring(err)\n"
         "  elseif type(err) == 'function' then later[name] = err end\n"
         "end");
    h.player->RunFrames(3);
    // A test may return a check of what the frames should have done.
    h.Do(
        "for name, fn in pairs(later) do\n"
        "  local ok, err = xpcall(fn, debug.traceback)\n"
        "  if not ok then results[#results + 1] = name .. ' (after the frames): ' .. tostring(err) end\n"
        "end");
    EXPECT_EQ(h.Str("table.concat(results, '\\n')"), "");
}

INSTANTIATE_TEST_SUITE_P(Scripts, LuaFiles, ::testing::ValuesIn(LuaTestFiles()), [](const auto& info) {
    std::string n = info.param.substr(0, info.param.size() - 4);
    for (char& c : n)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
});

}  // namespace
