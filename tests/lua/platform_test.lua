-- The platform bridge as game scripts use it: notifications, the keyboard
-- model and the clipboard (the SDK calls themselves are played in the
-- Android game against the scripted layer).
local T = {}

function T.notification_forms_and_modes()
    local N = qel.LocalNotification
    assert(qel.NotificationExecuteMode.Inexact == 0 and qel.NotificationExecuteMode.ExactAndAllowWhileIdle == 2)
    assert(N.fullClassName == "com.quelmora.notification.LocalNotificationPlugin")
    local red = Color(1, 0, 0, 1)
    N.SendNotification(1, 60, "title", "message")
    N.SendNotification(1, 60, "t", "m", "sub", red, "{}", "fe", "sound")
    N.SendNotification(1, 60, "t", "m", "sub", red, "{}", "fe", "sound", false, true, false, "big", 1)
    N.SendNotification2(1, 60, "t", "m", red, "{}")
    N.SendNotification6(1, 60, "t", "m", "s", red, "{}", "fe", "snd", "big")
    N.SendRepeatingNotification(2, 60, 3600, "t", "m", "s", red, "{}", "fe", "snd")
    N.SendRepeatingNotification(2, 60, 3600, "t", "m", "s", red, "{}", "fe", "snd", true, false, true, "big")
    N.CancelNotification(1)
    N.CancelAllNotifications()
    local ok, err = pcall(N.SendNotification, "x", 60, "t", "m")
    assert(not ok and tostring(err):find("LocalNotification", 1, true), tostring(err))
end

function T.keyboard_edits()
    local K = qel.KeyboardWrapper.Instance
    K.text = ""
    K:ComposingRegionEvent(0)
    K:Reset()
    K:ComposingTextEvent("ab")
    assert(K.isComposing and K.composingLen == 2)
    K:commitText("abc")
    assert(K.text == "abc" and K.composingLen == 0)
    K:DeleteSurroundingText(5, 0)
    assert(K.text == "" and K.leftMoveLen == 2)
    K:replaceText('{"start": 0, "end": 1, "content": "\240\159\152\128"}')
    assert(K.text == "\240\159\152\128" and K.leftMoveLen == 3)
    local ok, err = pcall(K.replaceText, K, "not json")
    assert(not ok and tostring(err):find("Json info is null", 1, true), tostring(err))
    K:Reset()
    assert(K.text == "" and K.leftMoveLen == 0 and not K.isComposingBeforeInput)
    assert(K.wasCanceled == false and type(K.visible) == "boolean")
    qel.KeyboardWrapper.hideInput = true
    assert(qel.KeyboardWrapper.hideInput)
    qel.KeyboardWrapper.hideInput = false
end

function T.clipboard()
    qel.UniClipboard.SetText("copied")
    assert(type(qel.UniClipboard.GetText()) == "string")
end

return T
