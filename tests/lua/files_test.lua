-- The file-access classes as game scripts use them for their own files.
local T = {}

function T.res_and_file_roots()
    QELDef.InitResSetting()
    FileUtils.WriteRes("save/slot1.txt", "hp=10")
    assert(FileUtils.IsResInData("save/slot1.txt") and not FileUtils.IsFileInData("save/slot1.txt"))
    assert(FileUtils.ReadResStringInData("save/slot1.txt") == "hp=10")
    assert(FileUtils.ReadResStringInData("save/none.txt") == "")
    assert(FileUtils.ReadResBytesInData("save/none.txt") == nil)

    -- Bytes survive untouched, zero bytes included.
    local raw = "\0\1\255ab\0"
    FileUtils.WriteFile("blob/raw.bin", raw)
    assert(FileUtils.ReadFileBytesInData("blob/raw.bin") == raw)
    assert(FileUtils.ReadShareFileBytesInData("blob/raw.bin") == raw)
    assert(FileUtils.CopyFile2Res("blob/raw.bin", "copied/raw.bin"))
    assert(FileUtils.ReadResBytesInData("copied/raw.bin") == raw)
    assert(not FileUtils.CopyFile("blob/missing.bin", "blob/x.bin"))
    assert(not FileUtils.IsFileInData("blob/x.bin"))

    FileUtils.WriteFile("list/a.txt", "a")
    assert(FileUtils.ListFiles("list") == '["a.txt"]')
    assert(FileUtils.ListFiles("nothing_here") == "[]")
    assert(FileUtils.DeleteFile("list/a.txt") and not FileUtils.DeleteFile("list/a.txt"))
    assert(FileUtils.DeleteResDirectory("save") and not FileUtils.IsResInData("save/slot1.txt"))
end

local function write_packaged(dir, name, text)
    assert(os.execute('mkdir -p "' .. dir .. '"') == 0)
    local f = assert(io.open(dir .. name, "wb"))
    f:write(text)
    f:close()
end

function T.persistent_copy_wins_over_the_package()
    QELDef.InitResSetting()
    -- The package of this test is the directory holding the scripts.
    write_packaged(QELDef.AppResPathNoFileProtocol .. "cfg/", "both.txt", "shipped")
    write_packaged(QELDef.AppResPathNoFileProtocol .. "cfg/", "only_packaged.txt", "shipped only")
    write_packaged(QELDef.StrPath .. "/", "root_file.txt", "at the root")
    assert(FileUtils.IsResInApp("cfg/both.txt") and not FileUtils.IsResInData("cfg/both.txt"))
    assert(FileUtils.ReadResString("cfg/both.txt") == "shipped")
    FileUtils.WriteRes("cfg/both.txt", "downloaded")
    assert(FileUtils.ReadResString("cfg/both.txt") == "downloaded")
    assert(FileUtils.ReadResStringInApp("cfg/both.txt") == "shipped")
    assert(FileUtils.ReadResBytes("cfg/only_packaged.txt") == "shipped only")
    assert(FileUtils.IsResInLocal("cfg/only_packaged.txt") and not FileUtils.IsResInLocal("cfg/nowhere.txt"))
    assert(FileUtils.ReadResString("cfg/nowhere.txt") == "" and FileUtils.ReadResBytes("cfg/nowhere.txt") == nil)
    assert(FileUtils.IsFileInApp("root_file.txt") and FileUtils.ReadFileStringInApp("root_file.txt") == "at the root")
end

function T.persist_and_binary_singletons()
    QELDef.InitResSetting()
    local P = qel.PersistFileUtils.Instance
    assert(rawequal(P, qel.PersistFileUtils.Instance) or P == qel.PersistFileUtils.Instance)
    P:WriteToFile("ui/state.json", '{"tab":2}')
    assert(P:ExistFile("ui/state.json") and P:ReadFromFile("ui/state.json") == '{"tab":2}')
    assert(P:ReadFromFile("ui/none.json") == nil and P:ReadBytes("ui/none.json") == nil)
    P:CreateBundleFile("b/one.bytes", "\0bundle")
    assert(P:ReadBytes("b/one.bytes") == "\0bundle" and not P:ExistFile("b/one.bytes.tmp"))
    P:CreateTmpBundleFile("b/two.bytes", "next")
    assert(P:ReadBytes("__tmp__res__/b/two.bytes") == "next")
    assert(P:CopyDirectory("__tmp__res__", ""))
    assert(P:ReadBytes("b/two.bytes") == "next")
    assert(P:ListFiles("b") == '["one.bytes","two.bytes"]' or P:ListFiles("b") == '["two.bytes","one.bytes"]')
    assert(P:RemoveBundleDirectory("b") and not P:RemoveBundleDirectory("b"))
    assert(qel.PersistFileUtils.GetMd5Hash("") == "d41d8cd98f00b204e9800998ecf8427e")
    assert(qel.PersistFileUtils.GetMd5Hash("abc") == "900150983cd24fb0d6963f7d28e17f72")
    assert(P:GetCrashDirectory() == QELDef.DataResPathNoFileProtocol .. "__crash__")

    local B = qel.BinaryUtils.Instance
    B:WriteFile("records/r.bin", "\1\2\3")
    assert(B:ExistFile("records/r.bin") and B:ReadFile("records/r.bin") == "\1\2\3")
    assert(FileUtils.ReadFileBytesInData("records/r.bin") == "\1\2\3")
    assert(B:CopyFile("records/r.bin", "records/deep/r2.bin") and B:ReadFile("records/deep/r2.bin") == "\1\2\3")
    assert(not B:CopyFile("records/none.bin", "records/x.bin"))
    assert(B:RemoveFile("records/r.bin") and not B:RemoveFile("records/r.bin") and B:ReadFile("records/r.bin") == nil)
end

function T.file_system_failures_reach_the_script()
    QELDef.InitResSetting()
    FileUtils.WriteFile("clash", "a file where a directory is wanted")
    local ok, err = pcall(FileUtils.WriteFile, "clash/inner.txt", "x")
    assert(not ok and tostring(err):find("FileUtils.WriteFile", 1, true), tostring(err))
end

return T
