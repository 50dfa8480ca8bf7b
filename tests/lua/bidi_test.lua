-- Right-to-left display as game scripts use it for labels they build.
local T = {}

local function u(...)  -- UTF-8 of code points
    local out = {}
    for _, c in ipairs({...}) do
        if c < 0x80 then out[#out + 1] = string.char(c)
        elseif c < 0x800 then out[#out + 1] = string.char(0xC0 + math.floor(c / 64), 0x80 + c % 64)
        else
            out[#out + 1] = string.char(0xE0 + math.floor(c / 4096), 0x80 + math.floor(c / 64) % 64, 0x80 + c % 64)
        end
    end
    return table.concat(out)
end

local LAM, ALEF, BEH = 0x644, 0x627, 0x628

function T.display_and_levels()
    local B = BidiInterface
    assert(B.GetDisplay("") == "" and B.GetBBCodeDisplay("") == "")
    assert(B.GetBaseLevel("") == 0 and B.GetBBCodeBaseLevel("") == 0 and B.GetHtmlBaseLevel("") == 0)
    assert(B.GetDisplay("Level 12\r\nok") == "Level 12\nok")
    assert(B.GetDisplay(u(LAM, ALEF)) == u(0xFEFB))
    -- The default level is automatic: this line runs right to left and its bracket mirrors.
    assert(B.GetDisplay(u(BEH) .. "(") == ")" .. u(0xFE8F))
    assert(B.GetDisplay(u(BEH) .. "(", 0) == u(0xFE8F) .. "(")
    assert(B.GetDisplay("ab" .. u(0x200F), 1) == "ab")
    assert(B.GetBaseLevel(u(BEH) .. "abc") == 1 and B.GetBaseLevel("abc" .. u(BEH)) == 0)
    assert(B.GetBBCodeBaseLevel("[ff0000]" .. u(BEH) .. "[-]") == 1)
    assert(B.GetBBCodeBaseLevel("[ff0000]abc[-]") == 0)
    assert(B.GetHtmlBaseLevel("<b>" .. u(BEH) .. "</b>") == 1)
    assert(B.GetHtmlBaseLevel("&nbsp;" .. u(BEH)) == 1)
    local tagged = B.GetBBCodeDisplay("[b]" .. u(BEH) .. "[/b]")
    assert(tagged:find("[b]", 1, true) and tagged:find("[/b]", 1, true), tagged)
end

function T.bad_level_is_an_error_not_a_crash()
    for _, level in ipairs({3, -1}) do
        local ok, err = pcall(BidiInterface.GetDisplay, "abc", level)
        assert(not ok and tostring(err):find("BidiInterface.GetDisplay", 1, true), tostring(err))
        ok = pcall(BidiInterface.GetBBCodeDisplay, u(BEH), level)
        assert(not ok)
    end
end

function T.reshape_alone()
    assert(ArabicReshaper.Reshape("") == "" and ArabicReshaper.Reshape(nil) == "")
    assert(ArabicReshaper.Reshape(u(LAM, ALEF)) == u(0xFEFB))
    assert(ArabicReshaper.Reshape(u(BEH, LAM, ALEF)) == u(0xFE91, 0xFEFC))
    assert(ArabicReshaper.Reshape(u(BEH, 0x64E)) == u(0xFE8F))
    assert(ArabicReshaper.Reshape("abc") == "abc")
end

return T
