-- A small game played against the scripted Android layer (layer.json):
-- login through the broadcast callback, a purchase answered by code from a
-- Java thread, and typing through the keyboard model as an input field
-- applies it. Prints "android game: passed" or the first failure and quits.
local sdk = qel.SdkInterface.Instance
local kw = qel.KeyboardWrapper.Instance
local steps, failed = {}, nil

local function check(cond, what)
    if not cond and not failed then
        failed = what
        print("FAILED android game: " .. what)
    end
end

function __G__TRACKBACK__(msg, trace)
    check(false, "script error: " .. tostring(msg) .. "\n" .. tostring(trace))
end

local function finish()
    if not failed then print("android game: passed") end
    qel.QELUtils.ExitProgram()
end

check(sdk:GetDeviceID() == "desk-0042", "device id")
check(sdk:getLang() == "en_us", "language in lower case")
check(not pcall(function() sdk:QuitGame() end), "a Java error reaches the script")

local field, sawVisible, purchased = "", false, nil

local function onPurchase(json)
    purchased = json
    kw = qel.KeyboardWrapper.Open("", 0, false, false, false)
    check(kw.active, "keyboard open")
end

local function onBroadcast(json)
    check(json == '{"event":"login","uid":"u-1"}', "login message " .. json)
    sdk:RemoveSdkCallBack(onBroadcast)  -- removing itself while called
    sdk:AddSdkCallback(7, onPurchase)
    sdk:DoPurchaseWithDefaultMethod("ch", "s1", "pack_1", true)
end

sdk:AddSdkCallBack(onBroadcast)
sdk:Login(1)

local frames = 0
local function onUpdate()
    frames = frames + 1
    if purchased and kw.active then
        -- The input field's side: delete, insert, then Reset.
        if kw.leftMoveLen > 0 then field = field:sub(1, #field - kw.leftMoveLen) end
        field = field .. kw.text
        kw:Reset()
        if kw.visible then sawVisible = true end
        if sawVisible and not kw.visible then
            UpdateBeat:Remove(onUpdate)
            check(purchased == '{"opCode":7,"package":"pack_1","status":"ok"}', "purchase message " .. purchased)
            check(field == "hellp \240\159\152\128", "typed text " .. field)
            kw.active = false
            finish()
            return
        end
    end
    if frames > 600 then
        check(false, "timed out (purchased: " .. tostring(purchased) .. ", field: " .. field .. ")")
        UpdateBeat:Remove(onUpdate)
        finish()
    end
end
UpdateBeat:Add(onUpdate)
