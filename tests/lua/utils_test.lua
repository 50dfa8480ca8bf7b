-- The general utilities and scene helpers as game scripts use them.
local T = {}

local U = qel.QELUtils

function T.versions_digests_and_texts()
    assert(U.CompareVersion("1.2.10", "1.2.9") > 0 and U.CompareVersion("1.2", "1.2.0") < 0)
    assert(U.CompareVersion("1.0", "1.0") == 0)
    local ok, err = pcall(U.CompareVersion, "1.x", "1.0")
    assert(not ok and tostring(err):find("QELUtils.CompareVersion", 1, true), tostring(err))
    assert(U.GetMd5Hash("") == "d41d8cd98f00b204e9800998ecf8427e")
    assert(U.SecondsToTimeString(90061) == "1d:01:01:01" and U.SecondsToTimeString(59) == "00:00:59")
    assert(U.Str2Byte("a\195\169") == "a?")
    assert(U.MaxInt == 2147483647 and U.Is64Bit() and not U.Is32Bit())
    assert(math.abs(U.TimeStamp() - os.time()) < 5)
    assert(#U.GetNowTicks() >= 13)
    assert(U.RunPlatform() == qel.Platform.LINUX_PLAYER)
    assert(type(U.DeviceInfo) == "string")
    ok = pcall(function() U.DeviceInfo = "{}" end)
    assert(not ok, "DeviceInfo is read only")
end

function T.resource_files()
    QELDef.InitResSetting()
    FileUtils.WriteRes("data/table.txt", "rows")
    assert(U.ReadFile("data/table.txt") == "rows" and U.ReadBytes("data/table.txt") == "rows")
    local ok, err = pcall(U.ReadFile, "data/missing.txt")
    assert(not ok and tostring(err):find("This File data/missing.txt Is Null!", 1, true), tostring(err))
    FileUtils.WriteRes("version.json", '{"resources": []}')
    assert(U.ReadVersionFile() == '{"resources": []}')
    FileUtils.WriteFile("hash/me.bin", "abc")
    assert(U.CalcMD5(QELDef.DataPath .. "/hash/me.bin") == "900150983cd24fb0d6963f7d28e17f72")
    ok = pcall(U.CalcMD5, QELDef.DataPath .. "/hash/none.bin")
    assert(not ok)
end

function T.scene_object_helpers()
    local parent = U.CreateSceneObject("WindowLayer_main")
    local panel = U.CreateSceneObject("panel")
    assert(rawequal(U.AddChild(parent, panel), panel))
    local button = GameObject.New("button")
    U.SetTransformParent(button.transform, panel.transform)
    assert(rawequal(U.FindChild(panel, "button"), button) and U.FindChild(panel, "none") == nil)
    assert(rawequal(U.FindDeepChild(parent.transform, "button").gameObject, button))
    assert(U.GetFullPath(button) == "button/panel", U.GetFullPath(button))
    assert(U.GetFullPath(nil) == "")
    assert(U.AddChild(nil, button) == button)
    local colors = U.CreateColorList(4)
    assert(type(colors) == "table")
    Object.DestroyImmediate(parent)
    assert(U.GetFullPath(button) == "")
end

function T.smoothing_carries_the_speed()
    local v, speed = U.SmoothDamp1(0, 10, 0, 0.3)
    assert(type(v) == "number" and type(speed) == "number")
    local v2, speed2 = U.SmoothDamp1(v, 10, speed, 0.3)
    assert(v2 >= v and speed2 ~= nil)
    local sp = Vector3(0, 0, 0)
    local p = U.SmoothDamp3(Vector3(0, 0, 0), Vector3(10, 0, 0), sp, 0.3)
    assert(p.x >= 0)
end

function T.scenes_by_handle()
    local S = qel.SceneUtils
    local scene = S.CreateScene("arena")
    assert(scene.name == "arena" and scene.isLoaded and scene.rootCount == 0)
    local go = GameObject.New("unit")
    assert(S.MoveSceneObjectToScene(go, scene))
    assert(scene.rootCount == 1 and rawequal(scene:GetRootGameObjects()[1], go))
    assert(S.GetSceneByName("arena").name == "arena" and S.GetSceneByName("nowhere") == nil)
    assert(S.HasScene("anything"))
    local unloaded
    S.UnloadScene("arena", function(s) unloaded = s end)
    return function()
        assert(unloaded and unloaded.name == "arena", "unload callback")
        assert(not scene.isLoaded and scene.rootCount == 0 and #scene:GetRootGameObjects() == 0)
        assert(not S.SetActiveScene(scene))
        assert(not qel.IsValid(go))
    end
end

function T.light_sweep_component()
    local go = GameObject.New("shine")
    local t = go:AddComponent(TimeInterval)
    assert(t.Interval == 1 and t.offset == 0)
    t.Interval = 2
    t.offset = 0.3
    t:Reset()
    assert(t.offset == 0 and t.Interval == 2)
end

return T
