/*
 * Turns the scene into pixels for one camera at a time. Live cameras register themselves in a
 * shared list, from which sorted snapshots are taken for rendering. Rendering wraps the drawing in
 * script callbacks and, when image effects are present, routes it through temporary textures.
 * Drawing projects renderer geometry through view space and normalised coordinates into target
 * pixels, merges it with the batches of the registered sources, and rasterizes everything as one
 * list so that both interleave by queue and sort keys.
 */
#include "engine/render/camera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/device.h"
#include "engine/render/graphics.h"
#include "engine/render/kernels.h"
#include "engine/render/rasterizer.h"
#include "engine/render/renderer.h"
#include "engine/render/sprite_renderer.h"

namespace engine {

ENGINE_DEFINE_TYPE(Camera, Behaviour)

namespace {
// Every constructed camera, enabled or not, in creation order. The pointers do not own; the
// constructor adds them and the destructor removes them.
std::vector<Camera*>& Cameras() {
    static std::vector<Camera*> c;
    return c;
}
uint64_t nextCameraOrder = 0;

// Target size: the camera's texture or the screen.
void TargetSize(const Camera& c, int* w, int* h) {
    if (c.targetTexture) {
        *w = c.targetTexture->width(), *h = c.targetTexture->height();
    } else {
        *w = std::max(1, Screen::width), *h = std::max(1, Screen::height);
    }
}

// Viewport in target pixels, y from the top.
Rect Viewport(const Camera& c) {
    int tw, th;
    TargetSize(c, &tw, &th);
    // Clamps the two edges rather than the width, so a rectangle hanging off the target keeps its
    // overlapping part: x = -0.25 with width 1 covers 0 to 0.75.
    float x0 = std::clamp(c.rect.x, 0.0f, 1.0f), x1 = std::clamp(c.rect.x + c.rect.width, 0.0f, 1.0f);
    float y0 = std::clamp(c.rect.y, 0.0f, 1.0f), y1 = std::clamp(c.rect.y + c.rect.height, 0.0f, 1.0f);
    // The top edge in pixels comes from y1, because the normalised rectangle counts from the
    // bottom. On an 800 by 600 target, {0, 0.5, 1, 0.5} becomes {0, 0, 800, 300}, the upper half.
    return {x0 * tw, (1 - y1) * th, (x1 - x0) * tw, (y1 - y0) * th};
}
}  // namespace

Camera::Camera() : order_(nextCameraOrder++) {
    Cameras().push_back(this);
}
Camera::~Camera() {
    auto& c = Cameras();
    c.erase(std::remove(c.begin(), c.end(), this), c.end());
}

std::vector<Camera*> Camera::allCameras() {
    std::vector<Camera*> out;
    for (Camera* c : Cameras())
        if (c->isActiveAndEnabled() && !c->IsDestroyed()) out.push_back(c);
    std::stable_sort(out.begin(), out.end(), [](Camera* a, Camera* b) {
        // The creation number breaks ties, so cameras of equal depth keep the same drawing order
        // from frame to frame.
        return a->depth != b->depth ? a->depth < b->depth : a->order_ < b->order_;
    });
    return out;
}

// Searches in drawing order, so among several tagged cameras the one with the lowest depth wins.
Camera* Camera::main() {
    for (Camera* c : allCameras())
        if (c->CompareTag("MainCamera")) return c;
    return nullptr;
}

// An explicit ratio above zero wins; zero means follow the viewport. A viewport without height
// yields 1 instead of dividing by zero.
float Camera::aspect() const {
    if (aspect_ > 0) return aspect_;
    Rect v = Viewport(*this);
    return v.height > 0 ? v.width / v.height : 1.0f;
}
int Camera::pixelWidth() const {
    return static_cast<int>(Viewport(*this).width);
}
int Camera::pixelHeight() const {
    return static_cast<int>(Viewport(*this).height);
}

namespace {
// View space: x right, y up, z forward along the camera's view.
Vector3 ToView(const Camera& c, Vector3 w) {
    Transform* t = c.transform();
    // Uses position and rotation only, so scaling the camera's transform does not change the
    // picture.
    return t->rotation().Inverse().Rotate(w - t->position());
}
// Normalised device coordinates (-1..1) of a view-space point.
Vector2 ToNdc(const Camera& c, Vector3 v) {
    if (c.orthographic) {
        // A zero size would divide by zero. With size 5 and aspect 2, a point 10 units to the
        // right lands on x = 1, the edge.
        float hh = c.orthographicSize != 0 ? c.orthographicSize : 1e-6f;
        return {v.x / (hh * c.aspect()), v.y / hh};
    }
    // Degrees times pi over 360 is half the angle in radians. At 60 degrees the tangent is about
    // 0.577, so at distance 10 the top edge lies about 5.77 units up.
    float t = std::tan(c.fieldOfView * 3.14159265358979f / 360.0f);
    // Points at or behind the camera are projected as if just in front of it, which avoids
    // dividing by zero; callers must judge by z whether the result means anything.
    float z = v.z > 1e-6f ? v.z : 1e-6f;
    return {v.x / (z * t * c.aspect()), v.y / (z * t)};
}
}  // namespace

Vector3 Camera::WorldToPixel(Vector3 world) const {
    Vector3 v = ToView(*this, world);
    Vector2 n = ToNdc(*this, v);
    Rect vp = Viewport(*this);
    // Flips y, since normalised y points up and pixels count down: in an 800 by 600 viewport at
    // the origin, (0, 1) maps to (400, 0). z stays the unscaled view distance, which Draw uses for
    // clipping and sorting.
    return {vp.x + (n.x + 1) * 0.5f * vp.width, vp.y + (1 - n.y) * 0.5f * vp.height, v.z};
}

Vector3 Camera::WorldToScreenPoint(Vector3 world) const {
    int tw, th;
    TargetSize(*this, &tw, &th);
    Vector3 p = WorldToPixel(world);
    return {p.x, th - p.y, p.z};
}

// Tests the box's eight corners against the six sides and rejects it only if all eight lie beyond
// the same one. A box that encloses the whole view therefore passes, although none of its corners
// is inside.
bool Camera::IsVisible(Vector3 c, Vector3 e) const {
    // Every corner beyond the same side of the view volume: outside.
    int outside[6] = {0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) {
        // The three bits of i pick the sign on each axis, which enumerates all eight corners.
        Vector3 w{c.x + ((i & 1) ? e.x : -e.x), c.y + ((i & 2) ? e.y : -e.y), c.z + ((i & 4) ? e.z : -e.z)};
        Vector3 v = ToView(*this, w);
        if (v.z < nearClipPlane) ++outside[4];
        if (v.z > farClipPlane) ++outside[5];
        float hx, hy;
        if (orthographic) {
            // A negative size mirrors the projection in ToNdc, but the half-extents compared here
            // must stay positive.
            hy = std::fabs(orthographicSize), hx = hy * aspect();
        } else {
            float t = std::tan(fieldOfView * 3.14159265358979f / 360.0f);
            // Behind the camera the half-extents would turn negative, and a corner at x = 0 would
            // count as beyond both left and right.
            float z = std::max(v.z, 0.0f);
            hy = z * t, hx = hy * aspect();
        }
        if (v.x < -hx) ++outside[0];
        if (v.x > hx) ++outside[1];
        if (v.y < -hy) ++outside[2];
        if (v.y > hy) ++outside[3];
    }
    for (int n : outside)
        if (n == 8) return false;
    return true;
}

// Ids start at 1 and sources run in the order added. Do not add or remove sources from inside one,
// because Draw is iterating over the vector then.
uint64_t Camera::AddDrawListSource(DrawListSource fn) {
    sources_.emplace_back(++lastSource_, std::move(fn));
    return lastSource_;
}
void Camera::RemoveDrawListSource(uint64_t id) {
    std::erase_if(sources_, [&](auto& s) { return s.first == id; });
}

void Camera::Render() {
    GameObject* go = gameObject();
    if (!go) return;
    // A snapshot, so components added by a callback do not disturb the iteration and first take
    // part in the next render.
    std::vector<MonoBehaviour*> hooks;
    for (auto& c : go->components())
        if (c->GetType().IsA(MonoBehaviour::StaticType()))
            hooks.push_back(static_cast<MonoBehaviour*>(c.get()));
    // Checked again before each pre-render and post-render call, because an earlier callback may
    // have disabled or destroyed the script.
    auto live = [](MonoBehaviour* b) { return !b->IsDestroyed() && b->enabled(); };
    if (onPreRender) onPreRender(this);
    for (auto* b : hooks)
        if (live(b)) b->OnPreRender();
    std::vector<MonoBehaviour*> effects;
    // Gathered after the pre-render callbacks, so a script that one of them switched on or off is
    // treated accordingly in this render.
    for (auto* b : hooks)
        if (live(b) && b->WantsRenderImage()) effects.push_back(b);
    std::shared_ptr<RenderTexture> finalTarget = targetTexture;  // null: the screen
    if (effects.empty()) {
        Draw(finalTarget ? *finalTarget : *Graphics::ScreenImage());
    } else {
        int w, h;
        TargetSize(*this, &w, &h);
        auto src = RenderTexture::GetTemporary(w, h, 24);
        src->Create();
        // The effects see what is already in the target, as they would on a GPU.
        const auto& under = (finalTarget ? finalTarget : Graphics::ScreenImage())->pixels();
        // The copy is made only when both buffers hold the same number of bytes.
        if (under.size() == src->pixels().size()) src->pixels() = under;
        Draw(*src);
        for (size_t i = 0; i < effects.size(); ++i) {
            bool last = i + 1 == effects.size();
            // Effects form a chain: with two, the scene goes from the first temporary through a
            // second one to the final target. The last destination may be null, which stands for
            // the screen and which Graphics::Blit resolves.
            std::shared_ptr<RenderTexture> dst = last ? finalTarget : RenderTexture::GetTemporary(w, h, 24);
            effects[i]->OnRenderImage(src, dst);
            // Each input goes back to the pool once its effect has run; the final target is never
            // released here.
            RenderTexture::ReleaseTemporary(src);
            src = dst;
        }
    }
    for (auto* b : hooks)
        if (live(b)) b->OnPostRender();
    if (onPostRender) onPostRender(this);
}

void Camera::Draw(RenderTexture& target) {
    if (!target.Create()) return;
    RasterImage img{target.pixels().data(), target.width(), target.height()};
    Rasterizer r(img);
    Rect vp = Viewport(*this);
    DrawClip viewClip{true, vp, {0, 0}};
    // The other clear modes leave the colours alone, so a camera of higher depth can draw over
    // what earlier ones left.
    if (clearFlags == CameraClearFlags::Skybox || clearFlags == CameraClearFlags::SolidColor) {
        Color32 bg = ToColor32(backgroundColor);
        // Clear is used only when the viewport covers the whole image. A split-screen camera fills
        // a quad of its own area instead, leaving its neighbours' pixels untouched.
        if (vp.x <= 0 && vp.y <= 0 && vp.width >= img.width && vp.height >= img.height) {
            r.Clear(bg);
        } else {
            DrawBatch fill;
            fill.kernel = "Default";
            fill.clip = viewClip;
            fill.vertices = {{{vp.x, vp.y}, {0, 0}, bg},
                             {{vp.x + vp.width, vp.y}, {0, 0}, bg},
                             {{vp.x + vp.width, vp.y + vp.height}, {0, 0}, bg},
                             {{vp.x, vp.y + vp.height}, {0, 0}, bg}};
            fill.indices = {0, 1, 2, 2, 3, 0};
            r.Draw(fill);
        }
    }
    DrawList list;
    std::vector<RenderPiece> pieces;
    for (Renderer* rd : Renderer::all()) {
        GameObject* o = rd->gameObject();
        if (!o || rd->IsDestroyed() || !rd->isActiveAndEnabled()) continue;
        // One mask bit per layer: layer 5 needs bit value 32, and the default mask of -1 has every
        // bit set.
        if (!(cullingMask & (1 << (o->layer() & 31)))) continue;
        pieces.clear();
        rd->BuildGeometry(pieces);
        for (auto& p : pieces) {
            if (p.vertices.empty() || !p.material) continue;
            // Grows a world-space box around the piece for culling. Corners 2 and 6 on an axis
            // become centre 4 and half-extent 2.
            Vector3 lo = p.vertices[0].position, hi = lo;
            for (auto& v : p.vertices) {
                lo = {std::min(lo.x, v.position.x), std::min(lo.y, v.position.y),
                      std::min(lo.z, v.position.z)};
                hi = {std::max(hi.x, v.position.x), std::max(hi.y, v.position.y),
                      std::max(hi.z, v.position.z)};
            }
            if (!IsVisible((lo + hi) * 0.5f, (hi - lo) * 0.5f)) continue;
            // Only ever set here; Graphics::RenderFrame resets it before the first camera, so it
            // means seen by at least one camera.
            rd->isVisible_ = true;
            const Material& m = *p.material;
            Color32 tint =
                m.HasColor("_Color") ? ToColor32(m.GetColor("_Color")) : Color32{255, 255, 255, 255};
            DrawBatch b;
            // A texture supplied with the piece takes precedence over the material's main texture.
            b.texture = p.texture ? p.texture : m.mainTexture();
            if (b.texture) {
                b.bilinear = b.texture->filterMode != FilterMode::Point;
                b.repeat = b.texture->wrapMode == TextureWrapMode::Repeat;
            }
            b.kernel = m.shaderName();
            b.renderQueue = m.EffectiveRenderQueue();
            b.sortingOrder = rd->sortingOrder;
            b.clip = viewClip;
            float zsum = 0;
            bool behind = false;
            for (auto& v : p.vertices) {
                Vector3 px = WorldToPixel(v.position);
                if (px.z < nearClipPlane || px.z > farClipPlane) behind = true;
                zsum += px.z;
                b.vertices.push_back({{px.x, px.y}, v.uv, Modulate(v.color, tint)});
            }
            // Triangles crossing the near or far plane are dropped whole.
            if (behind) {
                std::vector<uint32_t> keep;
                for (size_t i = 0; i + 2 < p.indices.size(); i += 3) {
                    bool ok = true;
                    for (int k = 0; k < 3; ++k) {
                        float z = WorldToPixel(p.vertices[p.indices[i + k]].position).z;
                        ok = ok && z >= nearClipPlane && z <= farClipPlane;
                    }
                    if (ok) keep.insert(keep.end(), p.indices.begin() + i, p.indices.begin() + i + 3);
                }
                p.indices = std::move(keep);
            }
            b.indices = std::move(p.indices);
            // Far ones first within a queue and sorting order.
            float z = zsum / p.vertices.size();
            // Negated because smaller depths draw first: average distance 12 gives -3072 and
            // precedes distance 10 at -2560. The clamp keeps the product within int range.
            b.depth = -static_cast<int>(std::clamp(z, -1e6f, 1e6f) * 256.0f);
            list.Add(std::move(b));
        }
    }
    for (auto& [id, fn] : sources_) {
        // Each source fills a fresh list. Adding its batches to the main list renumbers them, so
        // on equal keys they draw after the renderers.
        DrawList ui;
        fn(*this, ui);
        for (auto& b : ui.batches) {
            if (b.clip.enabled) {
                // Intersects the batch's clip with the viewport: 50 to 150 against 100 to 400
                // leaves 100 to 150. Rectangles that do not meet get size zero rather than a
                // negative one, and the softness is kept.
                float x0 = std::max(b.clip.rect.x, vp.x), y0 = std::max(b.clip.rect.y, vp.y);
                float x1 = std::min(b.clip.rect.x + b.clip.rect.width, vp.x + vp.width);
                float y1 = std::min(b.clip.rect.y + b.clip.rect.height, vp.y + vp.height);
                b.clip.rect = {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
            } else {
                b.clip = viewClip;
            }
            list.Add(std::move(b));
        }
    }
    r.Draw(list);
}

}  // namespace engine
