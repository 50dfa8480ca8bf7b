// Engine types the scripts use: objects, scene objects, components, value
// types, time, application, screen, preferences and the console.
#include "engine/console.h"
#include "engine/device.h"
#include "engine/player.h"
#include "engine/prefs.h"
#include "engine/scene.h"
#include "script/bind/Registry.h"

namespace qel::lua {

namespace {

using namespace engine;

// Builds the script view of the engine: free functions adapt calls whose native form does not fit
// a binding, and LuaExport_Engine registers them beside the engine's own methods. Component types
// arrive as TypeInfo pointers that may be null; the lookups answer that with null or an empty
// list, while AddComponent throws. Classes are registered base first, from Object through
// Component and Behaviour to those built on them. The render bindings are added last to the same
// registry.
Component* GetComponentOf(GameObject& go, const TypeInfo* t) {
    return t ? go.GetComponent(*t) : nullptr;
}
// Without a type the result is an empty list, not null, so a caller can loop over it unchecked.
std::vector<Component*> GetComponentsOf(GameObject& go, const TypeInfo* t) {
    return t ? go.GetComponents(*t) : std::vector<Component*>{};
}
// The flag is false unless the script passes it, through the default given at registration.
Component* GetComponentInChildrenOf(GameObject& go, const TypeInfo* t, bool includeInactive) {
    return t ? go.GetComponentInChildren(*t, includeInactive) : nullptr;
}
std::vector<Component*> GetComponentsInChildrenOf(GameObject& go, const TypeInfo* t, bool includeInactive) {
    return t ? go.GetComponentsInChildren(*t, includeInactive) : std::vector<Component*>{};
}
// By class table or type name: the component registry creates it.
Component* AddComponentOf(GameObject& go, const TypeInfo* t) {
    // Must come before the next line, which reads t->name. Creation goes by that name and not by
    // the TypeInfo itself, so the type has to be known to the component registry, as a type
    // becomes through ComponentRegistry::Register.
    if (!t) throw ScriptError("AddComponent: no type given");
    return go.AddComponent(t->name);
}
Component* ComponentGetComponent(Component& c, const TypeInfo* t) {
    // Searches the game object that owns this component. A component with no game object, like a
    // null type, gives null.
    return t && c.gameObject() ? c.gameObject()->GetComponent(*t) : nullptr;
}
GameObject* NewGameObject(const std::string& name) {
    // An omitted name arrives as an empty string through the registered default, so New() and
    // New("") both create "New Game Object".
    return GameObject::Create(name.empty() ? "New Game Object" : name);
}
Component* FindObjectOfTypeOf(const TypeInfo* t) {
    return t ? GameObject::FindObjectOfType(*t) : nullptr;
}
std::string ObjectName(Object& o) {
    return o.name();
}
void SetObjectName(Object& o, const std::string& n) {
    o.SetName(n);
}
std::string TypeNameOf(Object& o) {
    return o.GetType().name;
}
// A null type answers false, so a script can test against a type that was not resolved without an
// error.
bool ObjectIs(Object& o, const TypeInfo* t) {
    return t && o.GetType().IsA(*t);
}

// The operators take const references and return by value, so a + b makes a new vector and leaves
// both operands as they were.
Vector3 V3Add(const Vector3& a, const Vector3& b) {
    return a + b;
}
Vector3 V3Sub(const Vector3& a, const Vector3& b) {
    return a - b;
}
// The vector has to be the left operand. Lua passes operands to __mul in written order, so v * 2
// fits this signature and 2 * v does not.
Vector3 V3Mul(const Vector3& a, float s) {
    return a * s;
}
float V3Magnitude(Vector3& v) {
    return v.Magnitude();
}
Vector2 V2Add(const Vector2& a, const Vector2& b) {
    return a + b;
}
Vector2 V2Sub(const Vector2& a, const Vector2& b) {
    return a - b;
}
// Quaternion products do not commute, so the operands must be passed on in the order the script
// wrote them.
Quaternion QMul(const Quaternion& a, const Quaternion& b) {
    return a * b;
}
Quaternion QEuler(float x, float y, float z) {
    return Quaternion::Euler(x, y, z);
}
Vector3 QRotate(Quaternion& q, const Vector3& v) {
    return q.Rotate(v);
}
bool RectContains(Rect& r, const Vector2& p) {
    return r.Contains(p);
}

void DebugLog(const std::string& m) {
    Console::Log(m);
}
void DebugLogWarning(const std::string& m) {
    Console::LogWarning(m);
}
void DebugLogError(const std::string& m) {
    Console::LogError(m);
}

// Application and Screen hold these values as static data, so small functions stand in as
// accessors; each call reads the current value. The platform leaves here as a plain integer,
// converted from its enumerator.
int AppPlatform() {
    return static_cast<int>(Application::platform);
}
std::string AppPersistentDataPath() {
    return Application::persistentDataPath;
}
std::string AppStreamingAssetsPath() {
    return Application::streamingAssetsPath;
}
std::string AppDataPath() {
    return Application::dataPath;
}
std::string AppIdentifier() {
    return Application::identifier;
}
std::string AppVersion() {
    return Application::version;
}
int AppTargetFrameRate() {
    return Application::targetFrameRate;
}
// Writes the static directly, with no clamping or other action here; 60 is stored as 60.
void SetAppTargetFrameRate(int v) {
    Application::targetFrameRate = v;
}
bool AppIsEditor() {
    return Application::isEditor;
}
int AppInternetReachability() {
    return Application::internetReachability;
}
int ScreenWidth() {
    return Screen::width;
}
int ScreenHeight() {
    return Screen::height;
}
float ScreenDpi() {
    return Screen::dpi;
}
int ScreenSleepTimeout() {
    return Screen::sleepTimeout;
}
void SetScreenSleepTimeout(int v) {
    Screen::sleepTimeout = v;
}

// Static-only classes of the script API.
struct TimeApi {};
// These empty structs only give cls a distinct C++ type for each table. No object of them is
// needed, since what is bound under them takes no instance.
struct ApplicationApi {};
struct ScreenApi {};
struct DebugApi {};
struct LayerMaskApi {};

}  // namespace

// Declared outside the unnamed namespace on purpose of linkage: inside it, the name would refer to
// a function local to this file, and the call at the end would find no definition.
void ExportEngineRender(Registry& r);

void LuaExport_Engine(Registry& r) {
    // The root of the hierarchy, registered before the classes that name it as base. Helpers bound
    // with ext receive the object as their first parameter.
    r.cls<Object>("Object")
        .prop_ext<&ObjectName, &SetObjectName>("name")
        .ext<&TypeNameOf>("GetTypeName")
        .ext<&ObjectIs>("IsA")
        .method<&Object::GetInstanceID>("GetInstanceID")
        .method<&Object::IsDestroyed>("IsDestroyed")
        .method<&Object::Destroy>("Destroy")
        .method<&Object::DestroyImmediate>("DestroyImmediate");
    // The tag has only a getter here; changing it is done through the GameObject, whose tag
    // property also has a setter.
    r.cls<Component>("Component")
        .base<Object>()
        .prop<&Component::gameObject>("gameObject")
        .prop<&Component::transform>("transform")
        .prop<&Component::tag>("tag")
        .method<&Component::CompareTag>("CompareTag")
        .ext<&ComponentGetComponent>("GetComponent");
    // Assigning enabled calls SetEnabled and does not store a flag directly, so whatever that
    // method does on a change also happens for scripts. isActiveAndEnabled has no setter.
    r.cls<Behaviour>("Behaviour")
        .base<Component>()
        .prop<&Behaviour::enabled, &Behaviour::SetEnabled>("enabled")
        .prop<&Behaviour::isActiveAndEnabled>("isActiveAndEnabled");
    // The script name differs from the native one: StopAllCoroutines calls StopAllTasks, so search
    // for both when changing either.
    r.cls<MonoBehaviour>("MonoBehaviour")
        .base<Behaviour>()
        .method<&MonoBehaviour::StopAllTasks>("StopAllCoroutines");
    // The parent property has no setter; reparenting goes through SetParent, where SetParent(p)
    // means SetParent(p, true) and so asks to keep the world position. Pass false to turn that
    // off. lossyScale is likewise getter only, while localScale can be set.
    r.cls<Transform>("Transform")
        .base<Component>()
        .prop<&Transform::parent>("parent")
        .method<&Transform::SetParent>("SetParent", defaults(true), {"parent", "worldPositionStays"})
        .prop<&Transform::childCount>("childCount")
        .method<&Transform::GetChild>("GetChild")
        .method<&Transform::Find>("Find")
        .method<&Transform::GetSiblingIndex>("GetSiblingIndex")
        .method<&Transform::SetSiblingIndex>("SetSiblingIndex")
        .method<&Transform::SetAsLastSibling>("SetAsLastSibling")
        .method<&Transform::SetAsFirstSibling>("SetAsFirstSibling")
        .prop<&Transform::root>("root")
        .method<&Transform::IsChildOf>("IsChildOf")
        .prop<&Transform::localPosition, &Transform::SetLocalPosition>("localPosition")
        .prop<&Transform::localRotation, &Transform::SetLocalRotation>("localRotation")
        .prop<&Transform::localScale, &Transform::SetLocalScale>("localScale")
        .prop<&Transform::localEulerAngles, &Transform::SetLocalEulerAngles>("localEulerAngles")
        .prop<&Transform::position, &Transform::SetPosition>("position")
        .prop<&Transform::rotation, &Transform::SetRotation>("rotation")
        .prop<&Transform::lossyScale>("lossyScale")
        .method<&Transform::TransformPoint>("TransformPoint")
        .method<&Transform::InverseTransformPoint>("InverseTransformPoint");
    // New and FindObjectOfType have no GameObject parameter, so they are bound with method and
    // called without an object. The component helpers take the object first and are bound with
    // ext; swapping the two kinds would misread the first argument.
    r.cls<GameObject>("GameObject")
        .base<Object>()
        .method<&NewGameObject>("New", defaults(std::string()), {"name"})
        .prop<&GameObject::transform>("transform")
        .ext<&AddComponentOf>("AddComponent")
        .ext<&GetComponentOf>("GetComponent")
        .ext<&GetComponentsOf>("GetComponents")
        .ext<&GetComponentInChildrenOf>("GetComponentInChildren", defaults(false))
        .ext<&GetComponentsInChildrenOf>("GetComponentsInChildren", defaults(false))
        .prop<&GameObject::tag, &GameObject::SetTag>("tag")
        .method<&GameObject::CompareTag>("CompareTag")
        .prop<&GameObject::layer, &GameObject::SetLayer>("layer")
        .prop<&GameObject::activeSelf>("activeSelf")
        .prop<&GameObject::activeInHierarchy>("activeInHierarchy")
        .method<&GameObject::SetActive>("SetActive")
        .method<&GameObject::SendMessage>("SendMessage", defaults(std::string()))
        .method<&GameObject::Find>("Find")
        .method<&GameObject::FindWithTag>("FindWithTag")
        .method<&GameObject::FindGameObjectsWithTag>("FindGameObjectsWithTag")
        .method<&FindObjectOfTypeOf>("FindObjectOfType");

    // Only addition and subtraction are bound as operators, so scaling a Vector2 is done component
    // by component.
    r.cls<Vector2>("Vector2")
        .value()
        .ctor<float, float>()
        .field<&Vector2::x>("x")
        .field<&Vector2::y>("y")
        .meta<&V2Add>("__add")
        .meta<&V2Sub>("__sub");
    // zero and one are bound as methods, so a script calls them, as in Vector3.zero(), and does
    // not read them as constants. magnitude is computed on each read and cannot be assigned.
    r.cls<Vector3>("Vector3")
        .value()
        .ctor<float, float, float>()
        .field<&Vector3::x>("x")
        .field<&Vector3::y>("y")
        .field<&Vector3::z>("z")
        .prop_ext<&V3Magnitude>("magnitude")
        .method<&Vector3::zero>("zero")
        .method<&Vector3::one>("one")
        .meta<&V3Add>("__add")
        .meta<&V3Sub>("__sub")
        .meta<&V3Mul>("__mul");
    r.cls<Vector4>("Vector4")
        .value()
        .ctor<float, float, float, float>()
        .field<&Vector4::x>("x")
        .field<&Vector4::y>("y")
        .field<&Vector4::z>("z")
        .field<&Vector4::w>("w");
    // The constructor takes the four raw components in the order x, y, z, w, not angles; a
    // rotation from angles comes from Euler with three arguments. identity is a call, like the
    // vector constants.
    r.cls<Quaternion>("Quaternion")
        .value()
        .ctor<float, float, float, float>()
        .field<&Quaternion::x>("x")
        .field<&Quaternion::y>("y")
        .field<&Quaternion::z>("z")
        .field<&Quaternion::w>("w")
        .method<&Quaternion::identity>("identity")
        .method<&QEuler>("Euler")
        .method<&Quaternion::Inverse>("Inverse")
        .ext<&QRotate>("Rotate")
        .meta<&QMul>("__mul");
    // The constructor's signature includes alpha as its fourth float, so opaque red is Color(1, 0,
    // 0, 1).
    r.cls<Color>("Color")
        .value()
        .ctor<float, float, float, float>()
        .field<&Color::r>("r")
        .field<&Color::g>("g")
        .field<&Color::b>("b")
        .field<&Color::a>("a")
        .method<&Color::white>("white")
        .method<&Color::black>("black")
        .method<&Color::clear>("clear");
    r.cls<Rect>("Rect")
        .value()
        .ctor<float, float, float, float>()
        .field<&Rect::x>("x")
        .field<&Rect::y>("y")
        .field<&Rect::width>("width")
        .field<&Rect::height>("height")
        .ext<&RectContains>("Contains");

    // Only fixedDeltaTime and timeScale are bound with setters; the remaining clock values are for
    // reading.
    r.cls<TimeApi>("Time")
        .prop<&Time::time>("time")
        .prop<&Time::deltaTime>("deltaTime")
        .prop<&Time::unscaledTime>("unscaledTime")
        .prop<&Time::unscaledDeltaTime>("unscaledDeltaTime")
        .prop<&Time::realtimeSinceStartup>("realtimeSinceStartup")
        .prop<&Time::frameCount>("frameCount")
        .prop<&Time::fixedDeltaTime, &Time::SetFixedDeltaTime>("fixedDeltaTime")
        .prop<&Time::fixedTime>("fixedTime")
        .prop<&Time::timeScale, &Time::SetTimeScale>("timeScale");
    // targetFrameRate is the one property here with a setter. Quit is bound straight to the
    // engine's function, since it needs no adapting.
    r.cls<ApplicationApi>("Application")
        .prop<&AppPlatform>("platform")
        .prop<&AppPersistentDataPath>("persistentDataPath")
        .prop<&AppStreamingAssetsPath>("streamingAssetsPath")
        .prop<&AppDataPath>("dataPath")
        .prop<&AppIdentifier>("identifier")
        .prop<&AppVersion>("version")
        .prop<&AppTargetFrameRate, &SetAppTargetFrameRate>("targetFrameRate")
        .prop<&AppIsEditor>("isEditor")
        .prop<&AppInternetReachability>("internetReachability")
        .method<&Application::Quit>("Quit");
    r.cls<ScreenApi>("Screen")
        .prop<&ScreenWidth>("width")
        .prop<&ScreenHeight>("height")
        .prop<&ScreenDpi>("dpi")
        .prop<&ScreenSleepTimeout, &SetScreenSleepTimeout>("sleepTimeout");
    // The getters' second argument may be omitted: GetInt("k") asks with 0 as fallback. A stored 0
    // and a missing key then look the same, so use HasKey where the difference matters.
    r.cls<PlayerPrefs>("PlayerPrefs")
        .method<&PlayerPrefs::SetString>("SetString")
        .method<&PlayerPrefs::GetString>("GetString", defaults(std::string()))
        .method<&PlayerPrefs::SetInt>("SetInt")
        .method<&PlayerPrefs::GetInt>("GetInt", defaults(0))
        .method<&PlayerPrefs::SetFloat>("SetFloat")
        .method<&PlayerPrefs::GetFloat>("GetFloat", defaults(0.0f))
        .method<&PlayerPrefs::HasKey>("HasKey")
        .method<&PlayerPrefs::DeleteKey>("DeleteKey")
        .method<&PlayerPrefs::DeleteAll>("DeleteAll")
        .method<&PlayerPrefs::Save>("Save");
    r.cls<DebugApi>("Debug")
        .method<&DebugLog>("Log")
        .method<&DebugLogWarning>("LogWarning")
        .method<&DebugLogError>("LogError");
    r.cls<LayerMaskApi>("LayerMask")
        .method<&LayerMask::NameToLayer>("NameToLayer")
        .method<&LayerMask::LayerToName>("LayerToName")
        .method<&LayerMask::GetMask>("GetMask");
    // Scripts see only the enumerators listed here, so a platform added to RuntimePlatform needs
    // its own line before scripts can name it.
    r.enumeration<RuntimePlatform>("RuntimePlatform")
        .value("OSXEditor", RuntimePlatform::OSXEditor)
        .value("OSXPlayer", RuntimePlatform::OSXPlayer)
        .value("WindowsPlayer", RuntimePlatform::WindowsPlayer)
        .value("WindowsEditor", RuntimePlatform::WindowsEditor)
        .value("IPhonePlayer", RuntimePlatform::IPhonePlayer)
        .value("Android", RuntimePlatform::Android)
        .value("LinuxPlayer", RuntimePlatform::LinuxPlayer)
        .value("LinuxEditor", RuntimePlatform::LinuxEditor);
    // Called last, when the base classes and value types above are already in the registry.
    ExportEngineRender(r);
}

QEL_LUA_EXPORT(Engine)

}  // namespace qel::lua
