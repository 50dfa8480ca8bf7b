/*
 * Draws coloured tiles into an off-screen texture and recycles them. Start creates the texture and
 * its camera, then shows the texture on the territory layer's material. AddRhombus takes a resting
 * tile or clones the template under a shared root and returns an id; RemoveRhombus uses that id to
 * hide the tile and return it to the pool. A live tile is thus either in _workingRhombus or in
 * _rhombusTakingRest, not both.
 */
#include "render/TerritoryGenerator.h"

#include <algorithm>
#include <cmath>

#include "engine/device.h"
#include "engine/render/mesh.h"
#include "engine/render/sprite_renderer.h"
#include "support/QELLog.h"

ENGINE_DEFINE_TYPE(TerritoryGenerator, engine::MonoBehaviour)

using namespace engine;

namespace {
constexpr const char* kTag = "TerritoryGenerator";

int TextureSide(float v) {
    int maxSide = SystemInfo::Get().maxTextureSize;
    // Handled before the cast, because converting NaN or an infinite float to int is undefined;
    // such sizes become 1.
    if (!std::isfinite(v) || v < 1) return 1;
    return v >= static_cast<float>(maxSide) ? maxSide : static_cast<int>(v);  // truncated
}
}  // namespace

void TerritoryGenerator::Start() {
    int w = TextureSide(TextureSize.x), h = TextureSide(TextureSize.y);
    // Compared with the truncated request, so 512.7 becoming 512 gives no warning, while 0.5
    // becoming 1 does.
    if (w != static_cast<int>(std::trunc(std::isfinite(TextureSize.x) ? TextureSize.x : 0)) ||
        h != static_cast<int>(std::trunc(std::isfinite(TextureSize.y) ? TextureSize.y : 0)))
        QELLog::LogWarning(kTag, "texture size clamped to {0}x{1}", w, h);
    // RenderTex serves only as a pattern for depth and format; the camera draws into the new
    // _texture.
    int depthBits = RenderTex ? RenderTex->depth() : 24;
    RenderTextureFormat format = RenderTex ? RenderTex->formatTag() : RenderTextureFormat::ARGB32;
    auto& sys = SystemInfo::Get();
    // The first supported fallback wins; if neither is supported, the original format is kept.
    if (!sys.SupportsRenderTextureFormat(RenderTextureFormatName(format))) {
        for (RenderTextureFormat f : {RenderTextureFormat::RGB565, RenderTextureFormat::RGB111110Float})
            if (sys.SupportsRenderTextureFormat(RenderTextureFormatName(f))) {
                format = f;
                break;
            }
    }
    _texture = std::make_shared<RenderTexture>(w, h, depthBits, format);
    _texture->SetName("TerritoryTexture");

    auto* cam = gameObject()->AddComponent<Camera>();
    _rhombusCamera = cam;
    // Cameras with lower depth render earlier, so the texture is filled before cameras of higher
    // depth use it.
    cam->depth = -1000;
    GameObject* tmpl = RhombusPrimitive2.get();
    // The mask holds just the template's layer: layer 9 gives 1 << 9 = 512. The & 31 keeps the
    // shift within the int, and without a template the camera sees nothing.
    cam->cullingMask = tmpl ? (1 << (tmpl->layer() & 31)) : 0;
    cam->orthographic = true;
    cam->orthographicSize = CameraSize.y;
    // Guards the division: a zero height or a non-finite size leaves the camera's aspect unset.
    if (CameraSize.y != 0 && std::isfinite(CameraSize.y) && std::isfinite(CameraSize.x))
        cam->SetAspect(CameraSize.x / CameraSize.y);
    else
        QELLog::LogWarning(kTag, "camera height {0} cannot set the aspect", CameraSize.y);
    cam->targetTexture = _texture;
    cam->clearFlags = CameraClearFlags::SolidColor;
    // Zero alpha leaves the texture transparent wherever no tile is drawn.
    cam->backgroundColor = Color{0, 0, 0, 0};
    cam->allowHDR = false;
    cam->allowMSAA = false;

    CheckInitRhombusRoot();

    if (GameObject* layer = TerritoryLayer.get())
        if (auto* mr = layer->GetComponent<MeshRenderer>())
            if (auto m = mr->material()) m->SetTexture("_MainTex", _texture);
}

void TerritoryGenerator::CheckInitRhombusRoot() {
    if (_rhombusRoot.get() && !_rhombusRoot->IsDestroyed()) return;
    GameObject* root = GameObject::Create("RhombusRoot");
    int layer = LayerMask::NameToLayer("OutlineMesh");
    if (layer >= 0) root->SetLayer(layer);
    root->transform()->SetPosition({0, 0, 0});
    root->transform()->SetLocalScale({1, 1, 1});
    root->transform()->SetRotation(Quaternion::identity());
    _rhombusRoot = root;
}

int TerritoryGenerator::AddRhombus(Vector3 position, Color color, float scale) {
    GameObject* tile = nullptr;
    while (!tile && !_rhombusTakingRest.empty()) {
        tile = _rhombusTakingRest.front().get();  // a destroyed tile is dropped
        _rhombusTakingRest.pop_front();
    }
    if (!tile) {
        CheckInitRhombusRoot();
        GameObject* tmpl = RhombusPrimitive2.get();
        if (!tmpl) {
            QELLog::LogError(kTag, "AddRhombus without a tile template");
            return 0;
        }
        // Parenting to the root is what lets Dispose remove every tile by destroying one object.
        tile = GameObject::Instantiate(tmpl, _rhombusRoot->transform());
        tile->transform()->SetLocalPosition({0, 0, 0});
        tile->transform()->SetLocalRotation(Quaternion::identity());
    }
    // Reused tiles were deactivated by RemoveRhombus and still carry their old position, scale and
    // colour, so all of these are set again.
    tile->SetActive(true);
    tile->transform()->SetPosition(position);
    tile->transform()->SetLocalScale({scale, scale, scale});
    if (Transform* r = tile->transform()->Find("renderer"))
        if (auto* sr = r->gameObject()->GetComponent<SpriteRenderer>()) sr->color = color;
    // The id belongs to the tile object, so a recycled tile returns with the same id; an id kept
    // after removal may come to address a newer tile.
    int id = tile->GetInstanceID();
    _workingRhombus[id] = tile;
    return id;
}

void TerritoryGenerator::RemoveRhombus(int id) {
    auto it = _workingRhombus.find(id);
    if (it == _workingRhombus.end()) return;
    Ref<GameObject> tile = it->second;
    // Erased before pooling, so a second removal with the same id finds nothing and cannot queue
    // the tile twice.
    _workingRhombus.erase(it);
    if (!tile.get()) return;
    tile->SetActive(false);
    _rhombusTakingRest.push_back(tile);
}

GameObject* TerritoryGenerator::GetRhombus(int id) const {
    auto it = _workingRhombus.find(id);
    return it == _workingRhombus.end() ? nullptr : it->second.get();
}

void TerritoryGenerator::Dispose() {
    // The camera and texture survive; the next AddRhombus that needs a new tile recreates the root
    // through CheckInitRhombusRoot.
    if (GameObject* root = _rhombusRoot.get()) Object::Destroy(root);
    _rhombusRoot = nullptr;
    _workingRhombus.clear();
    _rhombusTakingRest.clear();
}
