// Engine rendering types for scripts: textures, materials, shaders,
// cameras, renderers, lights and particle systems. Registered from the
// engine export, so that every later binding file can name them.
#include "engine/assets/material.h"
#include "engine/legacy_animation.h"
#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "engine/render/mesh.h"
#include "engine/render/particle_system.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render_settings.h"
#include "script/bind/Registry.h"

namespace qel::lua {

namespace {

using namespace engine;

// Thin free functions adapt engine rendering objects to signatures the Registry can bind, and
// ExportEngineRender then names them for scripts. A wrapper for an object takes it by reference as
// its first parameter, which is how prop_ext and ext entries turn it into a property or method of
// that class. Texture formats, clear flags and light types cross as plain ints, encoded images as
// byte vectors, and textures and materials as shared pointers. Renderer is registered ahead of the
// three classes that name it as their base.
std::string TexName(Texture2D& t) {
    return t.name();
}
int TexWidth(Texture2D& t) {
    return t.width();
}
int TexHeight(Texture2D& t) {
    return t.height();
}
int RtWidth(RenderTexture& t) {
    return t.width();
}
int RtHeight(RenderTexture& t) {
    return t.height();
}
// Gives the enumerator's underlying number, so a format without a name in the TextureFormat
// registration below still reaches the script as an int.
int TexFormat(Texture2D& t) {
    return static_cast<int>(t.format());
}
// The pointer and length refer to the caller's vector, which lives only as long as this call. The
// result of the load is handed back for the script to check.
bool TexLoadRaw(Texture2D& t, const std::vector<uint8_t>& bytes) {
    return t.LoadRawTextureData(bytes.data(), bytes.size());
}
// EncodeToPNG uses std::string as a byte container. The braces select the iterator-range
// constructor, so the full length is copied, zero bytes included. Each char converts modulo 256: a
// signed char of -119 becomes 137, the first byte of a PNG.
std::vector<uint8_t> TexEncodePng(Texture2D& t) {
    std::string s = t.EncodeToPNG();
    return {s.begin(), s.end()};
}
// The quality goes to the encoder as given, with no clamping here. A script that leaves it out
// gets 75 from the registration.
std::vector<uint8_t> TexEncodeJpg(Texture2D& t, int q) {
    std::string s = t.EncodeToJPG(q);
    return {s.begin(), s.end()};
}
// Built from a range rather than a C string, so a zero byte in the image data does not end the
// copy early.
bool TexLoadImage(Texture2D& t, const std::vector<uint8_t>& b) {
    return t.LoadImage(std::string(b.begin(), b.end()));
}
// The float divisor matters: dividing by an integer 255 would turn every channel below full into
// 0. With it, 51 gives 0.2 and 255 gives exactly 1.
Color TexGetPixel(Texture2D& t, int x, int y) {
    Color32 c = t.GetPixel32(x, y);
    return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
}
// Channels are reduced to Color32 steps, so a colour need not read back as written: 0.5 lies
// between 127/255 and 128/255, and GetPixel can return only such steps.
void TexSetPixel(Texture2D& t, int x, int y, const Color& c) {
    t.SetPixel32(x, y, ToColor32(c));
}
// The defaults, mips true and noLongerReadable false, live in the registration and not in this
// signature, so C++ callers must pass both.
void TexApply(Texture2D& t, bool mips, bool noLongerReadable) {
    t.Apply(mips, noLongerReadable);
}
// The colour format is fixed to ARGB32, so scripts choose only size and depth. The returned shared
// pointer is the first owner of the new texture.
std::shared_ptr<RenderTexture> NewRenderTexture(int w, int h, int depth) {
    return std::make_shared<RenderTexture>(w, h, depth, RenderTextureFormat::ARGB32);
}
// This format is text, unlike the number that TexFormat gives for a Texture2D, so the two
// properties cannot be compared directly.
std::string RtFormat(RenderTexture& t) {
    return t.format();
}
// Takes the same arguments as New but has another default depth. Textures obtained here are the
// ones to give back through ReleaseTemporary, bound next to it.
std::shared_ptr<RenderTexture> RtGetTemporary(int w, int h, int depth) {
    return RenderTexture::GetTemporary(w, h, depth);
}

std::string MatName(Material& m) {
    return m.name();
}
std::string MatShaderName(Material& m) {
    return m.shaderName();
}
// The cast yields null both when the slot is empty and when it holds some other kind of texture. A
// null here therefore does not prove the slot free; a render texture in it shows up through
// MatGetRenderTexture.
std::shared_ptr<Texture2D> MatGetTexture2D(Material& m, const std::string& prop) {
    return std::dynamic_pointer_cast<Texture2D>(m.GetTexture(prop));
}
// Has the same parameters as MatGetTexture2D, so arguments could not tell the two apart. That is
// why it is bound under its own name, GetRenderTexture.
std::shared_ptr<RenderTexture> MatGetRenderTexture(Material& m, const std::string& prop) {
    return std::dynamic_pointer_cast<RenderTexture>(m.GetTexture(prop));
}
// Shares the script name SetTexture with MatSetRenderTexture; the type of the texture argument is
// what distinguishes them.
void MatSetTexture2D(Material& m, const std::string& prop, const std::shared_ptr<Texture2D>& t) {
    m.SetTexture(prop, t);
}
void MatSetRenderTexture(Material& m, const std::string& prop, const std::shared_ptr<RenderTexture>& t) {
    m.SetTexture(prop, t);
}
std::string ShaderName(Shader& s) {
    return s.name();
}
bool ShaderSupported(Shader& s) {
    return s.isSupported;
}

int CamClearFlags(Camera& c) {
    return static_cast<int>(c.clearFlags);
}
// The cast does no range check, so the number must be one that CameraClearFlags defines.
void SetCamClearFlags(Camera& c, int v) {
    c.clearFlags = static_cast<CameraClearFlags>(v);
}
// Returns its own shared pointer, so a script that keeps the result keeps the texture alive even
// after the camera is given another target.
std::shared_ptr<RenderTexture> CamTarget(Camera& c) {
    return c.targetTexture;
}
void SetCamTarget(Camera& c, const std::shared_ptr<RenderTexture>& t) {
    c.targetTexture = t;
}
// Aspect is read and written through the camera's accessors, whereas values such as fieldOfView
// are bound as bare fields.
float CamAspect(Camera& c) {
    return c.aspect();
}
void SetCamAspect(Camera& c, float a) {
    c.SetAspect(a);
}

// The sharedMaterial and material properties go to different Renderer accessors, so the pairs must
// stay separate.
std::shared_ptr<Material> RendererSharedMaterial(Renderer& r) {
    return r.sharedMaterial();
}
void SetRendererSharedMaterial(Renderer& r, const std::shared_ptr<Material>& m) {
    r.SetSharedMaterial(m);
}
std::shared_ptr<Material> RendererMaterial(Renderer& r) {
    return r.material();
}
void SetRendererMaterial(Renderer& r, const std::shared_ptr<Material>& m) {
    r.SetMaterial(m);
}
// Returns a copy. Changing a channel of the result leaves the sprite as it was until the whole
// colour is assigned back through SetSrColor.
Color SrColor(SpriteRenderer& s) {
    return s.color;
}
void SetSrColor(SpriteRenderer& s, const Color& c) {
    s.color = c;
}

// The trailing underscore keeps the function apart from the LightType enum; the same name here
// would hide the enum that SetLightType casts to.
int LightType_(Light& l) {
    return static_cast<int>(l.type);
}
void SetLightType(Light& l, int v) {
    l.type = static_cast<LightType>(v);
}
int QualityLevel() {
    return QualitySettings::GetQualityLevel();
}
void SetQualityLevel(int v) {
    QualitySettings::SetQualityLevel(v);
}

// An empty tag type that gives the registry something to attach the QualitySettings name to. Its
// one property calls free functions, so no instance is needed.
struct QualitySettingsApi {};

}  // namespace

void ExportEngineRender(Registry& r) {
    r.enumeration<TextureFormat>("TextureFormat")
        .value("Alpha8", TextureFormat::Alpha8)
        .value("ARGB4444", TextureFormat::ARGB4444)
        .value("RGB24", TextureFormat::RGB24)
        .value("RGBA32", TextureFormat::RGBA32)
        .value("ARGB32", TextureFormat::ARGB32)
        .value("RGB565", TextureFormat::RGB565)
        .value("R8", TextureFormat::R8);
    // Name, size and format are given a getter alone, so scripts can read them but not assign
    // them.
    r.cls<Texture2D>("Texture2D")
        .shared()
        .prop_ext<&TexName>("name")
        .prop_ext<&TexWidth>("width")
        .prop_ext<&TexHeight>("height")
        .prop_ext<&TexFormat>("format")
        .prop<&Texture2D::uploadCount>("uploadCount")
        .ext<&TexGetPixel>("GetPixel")
        .ext<&TexSetPixel>("SetPixel")
        .ext<&TexApply>("Apply", defaults(true, false))
        .ext<&TexLoadRaw>("LoadRawTextureData")
        .ext<&TexLoadImage>("LoadImage")
        .ext<&TexEncodePng>("EncodeToPNG")
        .ext<&TexEncodeJpg>("EncodeToJPG", defaults(75));
    // The differing defaults show when depth is left out: New(256, 256) asks for depth 24,
    // GetTemporary(256, 256) for 0.
    r.cls<RenderTexture>("RenderTexture")
        .shared()
        .method<&NewRenderTexture>("New", defaults(24))
        .method<&RtGetTemporary>("GetTemporary", defaults(0))
        .method<&RenderTexture::ReleaseTemporary>("ReleaseTemporary")
        .prop_ext<&RtWidth>("width")
        .prop_ext<&RtHeight>("height")
        .prop<&RenderTexture::depth>("depth")
        .prop_ext<&RtFormat>("format");
    r.cls<Shader>("Shader")
        .shared()
        .prop_ext<&ShaderName>("name")
        .prop_ext<&ShaderSupported>("isSupported")
        .method<&Shader::Find>("Find")
        .method<&Shader::SetGlobalFloat>("SetGlobalFloat")
        .method<&Shader::GetGlobalFloat>("GetGlobalFloat")
        .method<&Shader::SetGlobalVector>("SetGlobalVector")
        .method<&Shader::GetGlobalVector>("GetGlobalVector")
        .method<&Shader::SetGlobalColor>("SetGlobalColor")
        .method<&Shader::EnableKeyword>("EnableKeyword")
        .method<&Shader::DisableKeyword>("DisableKeyword")
        .method<&Shader::IsKeywordEnabled>("IsKeywordEnabled");
    // Two C++ functions are bound as SetTexture, while the getters need two names because a
    // property name alone does not say which texture type is wanted.
    r.cls<Material>("Material")
        .shared()
        .prop_ext<&MatName>("name")
        .prop_ext<&MatShaderName>("shaderName")
        .field<&Material::renderQueue>("renderQueue")
        .method<&Material::SetFloat>("SetFloat")
        .method<&Material::GetFloat>("GetFloat")
        .method<&Material::SetColor>("SetColor")
        .method<&Material::GetColor>("GetColor")
        .method<&Material::SetVector>("SetVector")
        .method<&Material::GetVector>("GetVector")
        .ext<&MatSetTexture2D>("SetTexture")
        .ext<&MatSetRenderTexture>("SetTexture")
        .ext<&MatGetTexture2D>("GetTexture")
        .ext<&MatGetRenderTexture>("GetRenderTexture")
        .method<&Material::EnableKeyword>("EnableKeyword")
        .method<&Material::DisableKeyword>("DisableKeyword")
        .method<&Material::IsKeywordEnabled>("IsKeywordEnabled");
    r.cls<Camera>("Camera")
        .base<Behaviour>()
        .field<&Camera::orthographic>("orthographic")
        .field<&Camera::orthographicSize>("orthographicSize")
        .field<&Camera::fieldOfView>("fieldOfView")
        .field<&Camera::nearClipPlane>("nearClipPlane")
        .field<&Camera::farClipPlane>("farClipPlane")
        .field<&Camera::depth>("depth")
        .field<&Camera::cullingMask>("cullingMask")
        .prop_ext<&CamClearFlags, &SetCamClearFlags>("clearFlags")
        .field<&Camera::backgroundColor>("backgroundColor")
        .prop_ext<&CamTarget, &SetCamTarget>("targetTexture")
        .field<&Camera::rect>("rect")
        .field<&Camera::allowHDR>("allowHDR")
        .field<&Camera::allowMSAA>("allowMSAA")
        .prop_ext<&CamAspect, &SetCamAspect>("aspect")
        .method<&Camera::WorldToScreenPoint>("WorldToScreenPoint")
        .method<&Camera::Render>("Render")
        .prop<&Camera::main>("main")
        .method<&Camera::allCameras>("GetAllCameras");
    r.cls<Renderer>("Renderer")
        .base<Behaviour>()
        .prop_ext<&RendererSharedMaterial, &SetRendererSharedMaterial>("sharedMaterial")
        .prop_ext<&RendererMaterial, &SetRendererMaterial>("material")
        .field<&Renderer::sortingOrder>("sortingOrder")
        .field<&Renderer::lightmapIndex>("lightmapIndex")
        .field<&Renderer::lightmapScaleOffset>("lightmapScaleOffset")
        .prop<&Renderer::isVisible>("isVisible");
    r.cls<SpriteRenderer>("SpriteRenderer").base<Renderer>().prop_ext<&SrColor, &SetSrColor>("color");
    r.cls<MeshRenderer>("MeshRenderer").base<Renderer>();
    r.cls<ParticleSystemRenderer>("ParticleSystemRenderer").base<Renderer>();
    // The two defaults of Simulate fill its last parameters; whatever comes before them must be
    // passed by the script.
    r.cls<ParticleSystem>("ParticleSystem")
        .base<MonoBehaviour>()
        .method<&ParticleSystem::Play>("Play")
        .method<&ParticleSystem::Stop>("Stop")
        .method<&ParticleSystem::Clear>("Clear")
        .method<&ParticleSystem::Simulate>("Simulate", defaults(false, true))
        .prop<&ParticleSystem::isPlaying>("isPlaying")
        .prop<&ParticleSystem::particleCount>("particleCount")
        .field<&ParticleSystem::randomSeed>("randomSeed");
    r.cls<Light>("Light")
        .base<Behaviour>()
        .prop_ext<&LightType_, &SetLightType>("type")
        .field<&Light::color>("color")
        .field<&Light::intensity>("intensity")
        .field<&Light::range>("range")
        .field<&Light::cullingMask>("cullingMask");
    r.cls<Animation>("Animation")
        .base<MonoBehaviour>()
        .method<&Animation::Play>("Play", defaults(std::string()))
        .method<&Animation::Stop>("Stop")
        .method<&Animation::GetClipCount>("GetClipCount")
        .prop<&Animation::isPlaying>("isPlaying");
    r.cls<QualitySettingsApi>("QualitySettings").prop<&QualityLevel, &SetQualityLevel>("qualityLevel");
}

}  // namespace qel::lua
