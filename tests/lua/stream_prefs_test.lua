-- The typed preference file as game scripts use it for their settings.
local T = {}

function T.typed_values_survive_a_save_and_reload()
    local S = StreamPrefs
    local file = QELDef.DataPath .. "/settings/player.prefs"
    assert(not S.Load(file), "no file yet")
    assert(S.path == file)
    S.DeleteAll()
    S.SetBool("music", true)
    S.SetInt("level", 42)
    S.SetInt64("gold", 2 ^ 40)
    S.SetByte("slot", 255)
    S.SetSByte("tilt", -3)
    S.SetChar("mark", 0x263A)
    S.SetFloat("volume", 0.5)
    S.SetDouble("ratio", 1 / 3)
    S.SetDecimal("price", "12.50")
    S.SetString("name", "Ann\0B")
    S.SetBytes("blob", "\0\1\255")
    S.SetObject("anything", "text")
    S.SetObject("gone", nil)
    S.Save()
    S.DeleteAll()
    assert(#S.Keys() == 0)
    assert(not S.Load(file), "bound already: nothing read")
    assert(S.Load(file, true))
    local keys = S.Keys()
    assert(keys[1] == "music" and keys[#keys] == "gone", table.concat(keys, ","))
    assert(S.GetBool("music") and S.GetInt("level") == 42 and S.GetInt32("level") == 42)
    assert(S.GetInt64("gold") == 2 ^ 40 and S.GetByte("slot") == 255 and S.GetSByte("tilt") == -3)
    assert(S.GetChar("mark") == 0x263A and S.GetFloat("volume") == 0.5 and S.GetDouble("ratio") == 1 / 3)
    assert(S.GetDecimal("price") == "12.50" and S.GetString("name") == "Ann\0B")
    assert(S.GetBytes("blob") == "\0\1\255" and S.GetObject("anything") == "text")
    assert(S.HasKey("gone") and S.GetObject("gone") == nil)
    assert(S.GetObject("price") == "12.50" and S.GetObject("level") == 42)
end

function T.defaults_and_wrong_types()
    local S = StreamPrefs
    S.Load(QELDef.DataPath .. "/settings/other.prefs")
    S.DeleteAll()
    assert(S.GetInt("none") == 0 and S.GetInt("none", 7) == 7 and S.GetString("none", "x") == "x")
    assert(S.GetDecimal("none", "0.25") == "0.25" and S.GetBytes("none") == nil and S.GetObject("none", 3) == 3)
    S.SetInt("n", 1)
    local ok, err = pcall(S.GetString, "n")
    assert(not ok and tostring(err):find("Assert Failed!", 1, true), tostring(err))
    ok, err = pcall(S.SetDecimal, "d", "1,5")
    assert(not ok and tostring(err):find("not a decimal number", 1, true), tostring(err))
    ok = pcall(S.SetObject, "t", {})
    assert(not ok)
    ok = pcall(S.SetByte, "b", 256)
    assert(not ok)
    S.DeleteKey("n")
    assert(not S.HasKey("n"))
end

return T
