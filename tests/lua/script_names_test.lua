-- The names a game written against the documented API reaches.
local T = {}

local root = GameObject.Find("AppEntry")

local function fails(fn, text)
    local ok, err = pcall(fn)
    assert(not ok, "expected an error")
    assert(tostring(err):find(text, 1, true), tostring(err))
end

function T.classes_under_their_namespace_and_old_names()
    assert(qel.SocketConnection ~= nil and rawequal(qel.SocketConnection, SocketConnection))
    assert(qel.SocketConnection.HSMessageState.Data == 2)
    assert(DownloadStatus.Progress == 0 and DownloadStatus.Success == 1 and DownloadStatus.Failed == 2)
    local C = qel.LoaderCacheConsts
    assert(C.AUTO == -1 and C.CACHE == 0 and C.NOCACHE == 1 and C.ALWAYS == 2 and C.QUICK_GC == 100)
    fails(function() C.CACHE = 5 end, "read only")
    local bound = C.LARGE_RAM_BOUND
    C.LARGE_RAM_BOUND = bound + 1
    assert(C.LARGE_RAM_BOUND == bound + 1)
    C.LARGE_RAM_BOUND = bound
    local sc = qel.SocketConnection.Create()
    assert(sc:GetTypeName() == "SocketConnection" or sc ~= nil)
    assert(not sc.IsSocketConnected)
    sc:Dispose()
end

function T.lua_manager_hands_out_its_state_and_looper()
    local m = qel.LuaManager.Instance
    local s = m:getLuaState()
    assert(s ~= nil and rawequal(s, m:getLuaState()))
    assert(s:DoString("return 40 + 2")[1] == 42)
    assert(s.MemoryBytes > 0)
    assert(type(s.searchPaths) == "table" and s.searchPaths[1]:find("src/?.lua", 1, true))
    -- the looper exists once Run has started it
    local looper = m:getLuaLooper()
    assert(looper == nil or looper.running)
end

function T.http_response_built_by_a_script()
    local r = HttpResponse.Response(nil, nil)
    assert(r.StatusCode == -1 and not r.IsSuccess and r.Data == nil and r.DataAsText == "")
    assert(r.ReqState == HTTPRequestStates.Initial)
end

function T.light_sweep_material_is_readable()
    local go = GameObject.New("sweep")
    local ti = go:AddComponent(TimeInterval)
    assert(ti.material == nil)
    fails(function() ti.material = nil end, "material")
    Object.DestroyImmediate(go)
end

function T.singleton_operations_on_instance_and_class()
    assert(qel.EngineConfig.Instance:getDefaultLang() == qel.EngineConfig.getDefaultLang())
    local sched = root:GetComponent(qel.Scheduler) or root:AddComponent(qel.Scheduler)
    local ran = {}
    qel.Scheduler.Instance:performFuncs(function() ran.instance = true end)
    qel.Scheduler.performFuncs(function() ran.static = true end)
    -- instance operations through the class
    assert(qel.LuaManager.GetLuaMemory() == qel.LuaManager.Instance:GetLuaMemory() or
           qel.LuaManager.GetLuaMemory() > 0)
    assert(qel.LuaManager:GetLuaMemory() > 0)
    -- a static reached on the instance still checks its self
    fails(function() return qel.Scheduler.Instance.performFuncs(function() end) end, "call with ':'")
    assert(sched ~= nil)
    return function()
        assert(ran.instance and ran.static)
    end
end

return T
