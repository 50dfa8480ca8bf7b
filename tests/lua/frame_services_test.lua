-- The start-up singletons and frame services as game scripts use them.
local T = {}

local root = GameObject.Find("AppEntry")

local function fails(fn, text)
    local ok, err = pcall(fn)
    assert(not ok, "expected an error")
    assert(tostring(err):find(text, 1, true), tostring(err))
end

local function component(cls)
    return root:GetComponent(cls) or root:AddComponent(cls)
end

function T.singletons_are_found_on_the_root_object()
    for _, name in ipairs({"Core", "Director", "Scheduler", "Session"}) do
        if not root:GetComponent(qel[name]) then
            fails(function() return qel[name].Instance end, name .. " Is Null")
        end
        local c = component(qel[name])
        assert(rawequal(qel[name].Instance, c), name)
        -- Scheduler.Reset would stop the other tests' waits; Core.Run is the whole start-up.
        if name == "Director" or name == "Session" then
            c:Reset()
            c:Run()
        end
    end
    assert(qel.Dispacther.Instance ~= nil and rawequal(qel.Dispacther.Instance, qel.Dispacther.Instance))
end

function T.keyed_waits()
    component(qel.Scheduler)
    local C = qel.Coroutines
    local ran = {}
    C.WaitForFrame(0, function() ran.now = true end, "now")
    assert(ran.now and not C.IsWaitCoroutine("now"))
    C.WaitForTime(0.05, function() ran.first = true end, "same")
    C.WaitForTime(0.05, function() ran.second = true end, "same")
    assert(C.IsWaitCoroutine("same"))
    C.WaitForFrame(2, function() ran.frames = true end)
    assert(not C.IsWaitCoroutine(""))
    C.WaitForFrame(1, function() ran.stopped = true end, "stop_me")
    C.StopWait("stop_me")
    C.WaitForEndOfFrame(function() ran.eof = true end, "eof")
    C.WaitForFixedUpdate(function() ran.fixed = true end)
    local owner = {hits = 0}
    C.WaitForFrame(1, qel.Delegate(function(self) self.hits = self.hits + 1 end, owner))
    return function()
        assert(ran.second and not ran.first, "only the second wait of a name runs")
        assert(ran.frames and ran.eof and ran.fixed and not ran.stopped)
        assert(owner.hits == 1)
        assert(not C.IsWaitCoroutine("same"))
    end
end

function T.main_thread_queue()
    component(qel.Scheduler)
    local order = {}
    qel.Scheduler.performFuncs(function()
        order[#order + 1] = 1
        qel.Scheduler.performFuncs(function() order[#order + 1] = 3 end)
    end)
    qel.Dispacther.Instance:dispatchToMainThread(function() order[#order + 1] = 2 end)
    assert(#order == 0)
    return function() assert(table.concat(order, ",") == "1,2,3", table.concat(order, ",")) end
end

function T.audio_fade()
    component(qel.Scheduler)
    local mixer = AudioMixer.New("music")
    mixer:ExposeParameter("vol", 0)
    assert(mixer:SetFloat("vol", -80) and not mixer:SetFloat("none", 1))
    local ok, db = mixer:GetFloat("vol")
    assert(ok and db == -80)
    qel.Coroutines.StartFade(mixer, "vol", 0.05, 1)
    return function()
        local _, now = mixer:GetFloat("vol")
        assert(math.abs(now) < 1e-3, now)
    end
end

function T.director_callbacks_round_trip()
    local d = component(qel.Director)
    local function onFocus(focus) end
    d.OnApplicationFocusDelegate = onFocus
    assert(d.OnApplicationFocusDelegate == onFocus)
    d.OnApplicationInputDelegate = nil
    assert(d.OnApplicationInputDelegate == nil)
    fails(function() d.OnApplicationPauseDelegate = 5 end, "OnApplicationPauseDelegate")
end

function T.engine_configuration_and_core()
    local core = component(qel.Core)
    assert(qel.Core.CONFIG_JSON_FILE == "config.json" and qel.Core.VERSION_JSON_FILE_32 == "version_32.json")
    fails(function() qel.Core.CONFIG_JSON_FILE = "x.json" end, "read only")
    local cfg = qel.EngineConfig.Instance
    cfg:InitConfig([=[{"version": "2.3.4", "cdn_url": "http://cdn.test/res/",
        "langs": ["en_us", "zh_tw", "pt_br"], "special_langs": {"pt_pt": "pt_br"},
        "loader_dispose_threshold": [[1024, 10, 20]], "new_beauty_loading_conf": {"loading_bundle": "b"}}]=])
    assert(cfg.Version == "2.3.4" and core:Version() == "2.3.4")
    assert(cfg:ResDownloadUrl() == "http://cdn.test/res/Android_2022/")
    assert(table.concat(cfg.Langs, ",") == "en_us,zh_tw,pt_br")
    assert(cfg.SpecialLangs.pt_pt == "pt_br")
    assert(cfg.LoaderDisposeThreshold[1][3] == 20)
    assert(cfg.NewBeautyLoadingBundle == "b")
    assert(require("cjson").decode(cfg.Root).version == "2.3.4")
    assert(cfg.NewBeautyLoadConf == '{"loading_bundle":"b"}')
    assert(cfg.AbDirs == nil and cfg.Name == nil)
    -- Scripts write every field.
    cfg.IsInited = true
    cfg.Langs = {"ar_ae", "en_us", "ar_ae"}
    cfg.CDN_URL = "http://other/"
    cfg.NewBeautyLoadConf = '{"other_dependence": ["x"]}'
    cfg.Name = "borgo"
    assert(cfg.IsInited and table.concat(cfg.Langs, ",") == "ar_ae,en_us" and cfg.Name == "borgo")
    assert(cfg:ResDownloadUrl() == "http://other/Android_2022/")
    cfg.Root = nil
    assert(cfg.Root == nil)
    fails(function() cfg.Root = "{broken" end, "not a JSON text")
    fails(function() cfg:InitConfig("") end, "Json root is null")
    assert(cfg.Version == "2.3.4")
    assert(qel.EngineConfig.getDefaultLang() == "en_us")
end

return T
