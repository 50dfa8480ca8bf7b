// Named, replaceable waits and the audio fade, for scripts. An audio mixer
// reaches scripts as a shared object.
#include "core/Coroutines.h"
#include "script/bind/Registry.h"

namespace qel::lua {

namespace {
// The value comes back as a second result: ok, valueDb.
bool MixerGetFloat(engine::AudioMixer& m, const std::string& param, float& valueDb) {
    // The native call already fills valueDb by reference, so only its flag needs returning; a
    // parameter at -20 dB reaches the script as true, -20.
    return m.GetFloat(param, valueDb);
}
std::string MixerName(engine::AudioMixer& m) {
    return m.name();
}
}  // namespace

// Two scopes are in use: the mixer is registered on r itself, while the delegate and Coroutines go
// through q and so belong to qel.
void LuaExport_Coroutines(Registry& r) {
    using engine::AudioMixer;
    auto q = r.ns("qel");
    q.delegate<Coroutines::Action>("Coroutines.Action");
    // ExposeParameter may be called with the name alone, in which case valueDb is 0.
    r.cls<AudioMixer>("AudioMixer")
        .shared()
        .ctor<std::string>()
        .prop_ext<&MixerName>("name")
        .method<&AudioMixer::ExposeParameter>("ExposeParameter", defaults(0.0f), {"param", "valueDb"})
        .method<&AudioMixer::HasParameter>("HasParameter")
        .method<&AudioMixer::SetFloat>("SetFloat")
        .ext<&MixerGetFloat>("GetFloat")
        .method<&AudioMixer::ClearFloat>("ClearFloat");

    // In the four waits the name comes last and may be left out: WaitForTime(2, f) reaches the
    // native method as 2, f and an empty name. StartFade has no defaults, so a script passes all
    // four arguments.
    q.cls<Coroutines>("Coroutines")
        .method<&Coroutines::WaitForTime>("WaitForTime", defaults(std::string()),
                                          {"waitTime", "action", "name"})
        .method<&Coroutines::WaitForFrame>("WaitForFrame", defaults(std::string()),
                                           {"frameCount", "action", "name"})
        .method<&Coroutines::WaitForEndOfFrame>("WaitForEndOfFrame", defaults(std::string()),
                                                {"action", "name"})
        .method<&Coroutines::WaitForFixedUpdate>("WaitForFixedUpdate", defaults(std::string()),
                                                 {"action", "name"})
        .method<&Coroutines::StopWait>("StopWait")
        .method<&Coroutines::IsWaitCoroutine>("IsWaitCoroutine")
        .method<&Coroutines::Reset>("Reset")
        .method<&Coroutines::Run>("Run")
        .method<&Coroutines::StartFade>("StartFade", {},
                                        {"audioMixer", "exposedParam", "duration", "targetVolume"});
}

QEL_LUA_EXPORT(Coroutines)

}  // namespace qel::lua
