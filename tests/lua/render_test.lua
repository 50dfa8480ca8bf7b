-- Rendering helpers as game scripts use them.
local T = {}

local U = qel.QELUtils

function T.fog_mask_paints_and_uploads()
    local go = GameObject.New("fog")
    local fog = go:AddComponent(FastFogUploader)
    fog:InitNew(16, 8)
    assert(fog.Width == 16 and fog.Height == 8)
    local tex = fog:GetTexture()
    assert(tex.width == 16 and tex.uploadCount == 1)
    fog:DrawCircles({0, 0, 10.5, 4}, {2, 1}, 255, 0, 0, 255)
    fog:DrawCircles(nil, {1}, 0, 0, 0, 0)
    assert(tex:GetPixel(1, 1).a == 0, "not uploaded before Apply")
    fog:Apply()
    assert(tex:GetPixel(1, 1).a == 1 and tex:GetPixel(3, 3).a == 0)
    assert(tex:GetPixel(10, 4).r == 1, "10.5 rounds to 10")
    fog:SetPixel(16, 0, 1, 1, 1, 1)
    fog:ApplyRect(0, 0, 0, 8)
    assert(tex.uploadCount == 3)
    local ok = pcall(function() fog.Width = 3 end)
    assert(not ok, "Width is read only")
    Object.DestroyImmediate(go)
end

function T.camera_texture_material_and_capture()
    local cam = U.CreateCamera("CaptureCam", "MainCamera")
    assert(cam.gameObject.name == "CaptureCam" and cam.gameObject.tag == "MainCamera")
    cam.clearFlags = 2
    cam.backgroundColor = Color(1, 0, 0, 1)
    cam.orthographic = true
    local tex = U.CreateTexture2D(4, 4, TextureFormat.RGB24, false)
    assert(tex.format == TextureFormat.RGB24 and tex.width == 4)
    local mat = U.CreateMaterialWithShader(Shader.Find("UI/Default"))
    mat:SetTexture("_MainTex", tex)
    assert(mat.shaderName == "UI/Default" and mat:GetTexture("_MainTex").width == 4)
    local got
    CaptureCamera.CapturePNG(Rect(0, 0, 8, 8), {cam}, 24, "capture_test.png", function(md5, bytes)
        got = {md5 = md5, bytes = bytes}
    end)
    assert(got and #got.md5 == 32 and got.md5 == U.GetMd5Hash(got.bytes))
    assert(qel.BinaryUtils.Instance:ReadFile("capture_test.png") == got.bytes)
    CaptureCamera.CaptureJPG(Rect(0, 0, 8, 8), {cam}, 24, "capture_test.jpg")
    assert(#qel.BinaryUtils.Instance:ReadFile("capture_test.jpg") > 0)
    Object.DestroyImmediate(cam.gameObject)
end

function T.scene_helpers_and_extensions()
    local root = GameObject.New("root")
    local a = GameObject.New("a")
    a.transform:SetParent(root.transform)
    local spin = a:AddComponent(qel.Rotation)
    assert(spin.axis == qel.RotationAxis.All and spin.speedRot == 10)
    spin.axis = qel.RotationAxis.Y
    local E = qel.Extensions
    assert(rawequal(E.GameObjectExtensions.NodeByName(root, "a"), a.transform))
    assert(rawequal(root:NodeByName("a"), a.transform))
    local cam = E.ComponentExtensions.AttachComponent(root.transform, Camera)
    assert(rawequal(root:AttachComponent(Camera), cam))
    assert(rawequal(root:ComponentByName("a", "Rotation"), spin))
    assert(rawequal(E.TransformExtensions.ComponentByName(root.transform, "a", qel.Rotation), spin))
    root:SetLocalPosition(1, 2, 3)
    local x, y, z = a.transform:GetPosition()
    assert(x == 1 and y == 2 and z == 3)
    a.transform:SetLocalEulerAngles(0, 45, 0)
    local _, ey = a.transform:GetLocalEulerAngles()
    assert(ey == 45)
    assert(SceneData.getRendererObjPathName(a) == "root/a/")
    local path = a:AddComponent(qel.DOPathWrapper)
    path:DOPath({Vector3(5, 2, 3)}, 0.1, PathType.Linear, PathMode.Full3D, 10, Color(1, 1, 1, 1))
    path:SetLookAt(0.1, Vector3(0, 0, 1), Vector3(0, 1, 0))
    return function()
        local px = a.transform:GetPosition()
        assert(px == 5, "the tween ran to its end: " .. tostring(px))
        Object.DestroyImmediate(root)
    end
end

return T
