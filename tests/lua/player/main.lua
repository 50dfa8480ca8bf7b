-- Entry script of the package that runs the Lua test files inside the
-- player, after the real start-up sequence: every module listed in
-- "lua_tests" is required and its test functions run; a function a test
-- returns runs three frames and a quarter second of game time later. Prints "N passed, M failed" and exits.
QEL_TEST_IN_PLAYER = true
local modules = require("lua_tests")
local passed, failed, later = 0, 0, {}

local function run(name, fn)
    local ok, res = xpcall(fn, debug.traceback)
    if not ok then
        failed = failed + 1
        print("FAILED " .. name .. ": " .. tostring(res))
    end
    return ok, res
end

for _, mod in ipairs(modules) do
    local suite = require(mod)
    local names = {}
    for name in pairs(suite) do names[#names + 1] = name end
    table.sort(names)
    for _, name in ipairs(names) do
        local ok, res = run(mod .. "." .. name, suite[name])
        if ok and type(res) == "function" then
            later[#later + 1] = {mod .. "." .. name .. " (after the frames)", res}
        elseif ok then
            passed = passed + 1
        end
    end
end

local frames, start = 0, Time.time
local function onUpdate()
    frames = frames + 1
    if frames < 3 or Time.time - start < 0.25 then return end
    UpdateBeat:Remove(onUpdate)
    for _, entry in ipairs(later) do
        if run(entry[1], entry[2]) then passed = passed + 1 end
    end
    print(string.format("lua: %d passed, %d failed", passed, failed))
    qel.QELUtils.ExitProgram()
end
UpdateBeat:Add(onUpdate)
