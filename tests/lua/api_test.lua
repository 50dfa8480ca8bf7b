-- The exported API the way a game script uses it.
local T = {}

function T.scene_objects_and_components()
    local go = GameObject.New("ui_root")
    local child = GameObject("child")
    child.transform:SetParent(go.transform)
    assert(go.transform.childCount == 1)
    assert(go.transform:Find("child").gameObject == child)
    child.transform.localPosition = Vector3(1, 2, 3)
    assert(child.transform.localPosition.z == 3)
    local mark = child:AddComponent(qel.LuaBehaviour)
    assert(child:GetComponent(qel.LuaBehaviour) == mark)
    child:SetActive(false)
    assert(not child.activeSelf)
    Object.DestroyImmediate(go)
    assert(not qel.IsValid(go) and not qel.IsValid(child))
    local ok, err = pcall(function() return child.activeSelf end)
    assert(not ok and err:find("destroyed"), err)
end

function T.looper_events_and_waits()
    local n = 0
    local function on() n = n + 1 end
    UpdateBeat:Add(on)
    UpdateBeat:Add(on)
    assert(UpdateBeat:Remove(on))
    assert(UpdateBeat:Count() >= 1)
    UpdateBeat:Remove(on)
    local co = coroutine.start(function() coroutine.step(1) end)
    assert(type(co) == "thread")
end

function T.value_types_and_statics()
    local v = Vector3(1, 1, 1) + Vector3(1, 2, 3)
    assert(v.x == 2 and v.y == 3 and v.z == 4)
    assert(Time.frameCount >= 0 and type(Time.deltaTime) == "number")
    assert(RuntimePlatform.Android == 11)
    assert(qel.LuaManager.Instance:GetLuaMemory() > 0)
    PlayerPrefs.SetInt("Borgo.Test", 3)
    assert(PlayerPrefs.GetInt("Borgo.Test") == 3)
    assert(PlayerPrefs.GetInt("Borgo.Missing") == 0)
end

function T.native_modules()
    local json = require("cjson")
    assert(json.decode('{"a":[1,2]}').a[2] == 2)
    local safe = require("cjson.safe")
    assert(safe.decode("{") == nil)
    assert(lpeg.match(lpeg.P("ab"), "abc") == 3)
    assert(bit.bxor(5, 3) == 6)
    assert(require("socket.core").gettime() > 0)
end

return T
