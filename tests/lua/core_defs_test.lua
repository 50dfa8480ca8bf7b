-- Paths, constants and the root component as game scripts use them.
local T = {}

local function fails(fn, text)
    local ok, err = pcall(fn)
    assert(not ok, "expected an error")
    assert(tostring(err):find(text, 1, true), tostring(err))
end

function T.paths_follow_the_engine_and_stay_read_only()
    QELDef.InitResSetting()
    local data = QELDef.DataPath
    assert(data ~= "" and data:sub(-1) ~= "/", data)
    assert(QELDef.RelativeResPath == QELDef.ResDir .. "/" .. QELDef.GetBuildPlatformName() .. "/")
    assert(QELDef.DataResPathNoFileProtocol == data .. "/" .. QELDef.RelativeResPath)
    assert(QELDef.DataResPath == QELDef.GetFileProtocol() .. QELDef.DataResPathNoFileProtocol)
    assert(QELDef.LogPath == data .. "/logs/")
    assert(QELDef.CrashPath == QELDef.DataResPathNoFileProtocol .. "__crash__/")
    assert(QELDef.PkgName == "com.quelmora.player")
    assert(QELDef.ABExt == ".bytes" and QELDef.FrameRate == 30 and QELDef.PrefLangKey == "Borgo.Lang")
    assert(QELDef.LangFormat == "{0}.lang" and QELDef.GetDefaultLang() == "zh_tw")
    for _, name in ipairs({"ResDir", "FrameRate", "DataPath", "RelativeResPath"}) do
        fails(function() QELDef[name] = "x" end, "read only")
    end
    assert(QELDef.ResDir == "Bundles")
    QELDef.IsArabic = true
    assert(QELDef.IsArabic == true)
    QELDef.IsArabic = false
end

function T.constants_are_read_and_written()
    local C = qel.Const
    assert(C.PACKAGE_NAME == "borgo" and C.FRAME_RATE == 30)
    assert(C.GAME_LANGUAGE_KR == "ko_kr" and C.LOADING_PAD == "Loading/Windows/loading_window_pad")
    assert(C.IS_ARABIC == false and C.MAX_ASPECT == 0)
    C.FRAME_RATE = 60
    C.IS_ARABIC = true
    C.MAX_ASPECT = 2.5
    C.LOGO_EN = "logo_x"
    assert(C.FRAME_RATE == 60 and C.IS_ARABIC and C.MAX_ASPECT == 2.5 and C.LOGO_EN == "logo_x")
    fails(function() C.FRAME_RATE = "fast" end, "expected")
    fails(function() C.MAX_ASPECT = 1e300 end, "float range")
    C.FRAME_RATE, C.IS_ARABIC, C.MAX_ASPECT, C.LOGO_EN = 30, false, 0, "loading_logo_en"
end

function T.platforms_and_script_directories()
    local P = qel.Platform
    assert(P.UNKNOWN == 0 and P.WIN_PLAYER == 2 and P.ANDROID == 9 and P.IOS == 10)
    assert(LuaConst.osDir == "Android" and LuaConst.openLuaSocket == true and LuaConst.openZbsDebugger == false)
    assert(LuaConst.luaResDir == QELDef.DataPath .. "/Android/Lua")
    assert(LuaConst.zbsDir == LuaConst.luaResDir .. "/mobdebug/")
end

function T.root_component_flags()
    local A = qel.AppEntry
    assert(A.Restart == false)
    A.ShowFps = true
    assert(A.ShowFps == true)
    A.ShowFps = false
    if QEL_TEST_IN_PLAYER then
        -- The player's root object carries the component.
        assert(qel.IsValid(A.Instance))
    else
        -- No root object in this scene: the accessor's assertion reaches the script.
        fails(function() return A.Instance end, "AppEntry Is Null")
    end
end

return T
