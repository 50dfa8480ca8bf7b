// Helpers of the script tests: a player with a root object carrying
// LuaManager, scripts laid out in a package directory, and Lua evaluation.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/TempDir.h"
#include "engine/console.h"
#include "engine/player.h"
#include "engine/scene.h"
#include "script/LuaFileUtils.h"
#include "script/LuaManager.h"

namespace qeltest {

struct LuaHost {
    TempDir package{"qel-lua-pkg"};
    TempDir persistent{"qel-lua-res"};
    TempDir data{"qel-lua-data"};  // the persistent data directory of the scripts' own files
    std::unique_ptr<engine::Player> player;
    engine::GameObject* root = nullptr;
    qel::LuaManager* mgr = nullptr;

    LuaHost() {
        engine::Console::SetEcho(false);
        engine::PlayerConfig cfg;
        cfg.openPrefs = false;
        cfg.persistentDataPath = data.str();
        cfg.dataPath = cfg.streamingAssetsPath = package.str();
        player = std::make_unique<engine::Player>(cfg);
        qel::LuaFileUtils::SetResolver(qel::LuaFileUtils::DirectoryResolver(persistent.str(), package.str()));
        root = engine::GameObject::Create("AppEntry");
        mgr = root->AddComponent<qel::LuaManager>();
        mgr->Reset();
    }
    ~LuaHost() {
        mgr->ClearLua();
        qel::LuaFileUtils::SetResolver({});
    }
    lua_State* L() const { return mgr->getLuaState()->L(); }
    // Runs a chunk; fails the test on a Lua error.
    void Do(const std::string& chunk) {
        try {
            mgr->getLuaState()->DoString(chunk, "test");
        } catch (const qel::lua::LuaError& e) {
            ADD_FAILURE() << e.what() << "\n" << e.trace();
        }
    }
    // The error message of a chunk expected to fail ("" when it succeeds).
    std::string Err(const std::string& chunk) {
        try {
            mgr->getLuaState()->DoString(chunk, "test");
        } catch (const qel::lua::LuaError& e) {
            return e.what();
        }
        return "";
    }
    std::string Str(const std::string& expr) {
        auto r = mgr->getLuaState()->DoString("return " + expr, "test");
        return r.empty() ? "" : r[0].ToString();
    }
    double Num(const std::string& expr) {
        auto r = mgr->getLuaState()->DoString("return " + expr, "test");
        return r.empty() ? 0 : r[0].ToNumber();
    }
};

}  // namespace qeltest
