-- The catalogue index and path resolution as game scripts use them.
local T = {}

function T.catalogue_index()
    QELDef.InitResSetting()
    local B = BundleResIndex
    FileUtils.WriteRes("version.json", [[{"resources": [
        {"path": "ui/a.bytes", "resource": "ui_a", "md5": "aa", "size": 10, "force": 0},
        {"path": "", "resource": "skipped", "md5": "x"},
        {"path": "ui/half.bytes", "resource": "ui_half", "md5": "", "force": 3}]}]])
    B.Load()
    local ok, res, md5, size, kind = B.TryGetPendingInfo("ui/a.bytes")
    assert(ok and res == "ui_a" and md5 == "aa" and size == 10 and kind == 0)
    ok, res, md5, size, kind = B.TryGetPendingInfo("ui/half.bytes")
    assert(not ok and res == "ui_half" and md5 == "" and kind == 3)
    assert(not B.TryGetPendingInfo("") and not B.TryGetPendingInfo("none.bytes"))
    B.RegisterPath("late.bytes", "late", "bb", 5, 1)
    assert(B.TryGetPendingInfo("late.bytes"))
    FileUtils.WriteRes("ui/a.bytes", "old bundle")
    B.Invalidate("ui/a.bytes", "ui_a2", "cc", 11, 0)
    assert(not FileUtils.IsResInData("ui/a.bytes"))
    ok, res = B.TryGetPendingInfo("ui/a.bytes")
    assert(ok and res == "ui_a2")
    assert(B.LegacyMigrationSentinelKey == "__bundle_res_index_legacy_migrated_v1__")
    B.MigrateLegacyLazyKeys("__lazy_download__")
    assert(PlayerPrefs.GetString(B.LegacyMigrationSentinelKey) == "1")
    assert(B.ReportMiss == nil)
end

function T.path_resolution()
    QELDef.InitResSetting()
    qel.EngineConfig.Instance.AbDirs = {"ui"}
    assert(ResModule.GetABUrl("ui/atlas/common/icon.png") == "ui/atlas/common.bytes")
    assert(ResModule.GetABUrl("ui/icon.png") == "ui/icon.png.bytes")
    assert(ResModule.GetABUrl("UI/Atlas/Common/icon.png") == "ui/atlas/common/icon.png.bytes")
    assert(ResModule.GetABUrl("Keep/Case", true) == "Keep/Case")
    local urls = ResModule.GetABUrls({"ui/atlas/common/a.png", "ui/atlas/common/b.png", "fx/f.png"})
    assert(#urls == 2 and urls[1] == "ui/atlas/common.bytes" and urls[2] == "fx/f.png.bytes")
    assert(ResModule.GetResName("UI/Icons/Gold_Coin.PNG") == "gold_coin")

    FileUtils.WriteRes("cfg/tips.txt", "tips")
    local info = ResModule.GetResInfo("cfg/tips.txt", false, false)
    assert(info.PathType == PathType.InData and info.Url == QELDef.DataResPathNoFileProtocol .. "cfg/tips.txt")
    info = ResModule.GetResInfo("cfg/tips.txt", true, false)
    assert(info.Url == QELDef.DataResPath .. "cfg/tips.txt")
    assert(ResModule.GetResInfo("cfg/none.txt", false, false) == nil)
    assert(ResModule.GetResInfo("", false, false) == nil)
    assert(ResModule.GetInDataResInfo("cfg/none.txt", false).PathType == PathType.Invalid)
    assert(ResModule.GetInAppResInfo("cfg/none.txt", false, false).PathType == PathType.Invalid)

    local mine = ResInfo.New("a/b.txt", PathType.InApp)
    mine.Url = "c.txt"
    mine.PathType = PathType.InData
    assert(mine.Url == "c.txt" and mine.PathType == 2)
    qel.EngineConfig.Instance.AbDirs = nil
end

return T
