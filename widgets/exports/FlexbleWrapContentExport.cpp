// The recycling list as scripts drive it: its fields, its two callbacks and
// the sorting, wrapping and refresh operations.
#include "script/bind/Registry.h"
#include "widgets/FlexbleWrapContent.h"

namespace qel::lua {

namespace {
// A default argument is not part of a member function's type, so this wrapper supplies update =
// true and scripts call it without arguments.
void SortBasedOnScrollMovement(FlexbleWrapContent& w) {
    w.SortBasedOnScrollMovement(true);
}
void SortAlphabetically(FlexbleWrapContent& w) {
    w.SortAlphabetically(true);
}
// The call is virtual, so a derived class's override runs.
void WrapContent(FlexbleWrapContent& w) {
    w.WrapContent();
}
}  // namespace

void LuaExport_FlexbleWrapContent(Registry& r) {
    auto q = r.ns("qel");
    q.delegate<FlexbleWrapContent::OnInitializeItem>("FlexbleWrapContent.OnInitializeItem");
    q.delegate<FlexbleWrapContent::OnScroll>("FlexbleWrapContent.OnScroll");
    // The ext entries bind the wrappers above, which take the object as their first parameter.
    // RefreshIndexTop2Bot has no default argument and is bound directly. UpdateItem,
    // ResetChildPositions and the two index vectors are not registered here, so a script that
    // needs them needs a new entry.
    r.cls<FlexbleWrapContent>("FlexbleWrapContent")
        .base<engine::MonoBehaviour>()
        .field<&FlexbleWrapContent::itemSize>("itemSize")
        .field<&FlexbleWrapContent::cullContent>("cullContent")
        .field<&FlexbleWrapContent::minIndex>("minIndex")
        .field<&FlexbleWrapContent::maxIndex>("maxIndex")
        .field<&FlexbleWrapContent::hideInactive>("hideInactive")
        .field<&FlexbleWrapContent::onInitializeItem>("onInitializeItem")
        .field<&FlexbleWrapContent::onScroll>("onScroll")
        .ext<&SortBasedOnScrollMovement>("SortBasedOnScrollMovement")
        .ext<&SortAlphabetically>("SortAlphabetically")
        .ext<&WrapContent>("WrapContent")
        .method<&FlexbleWrapContent::RefreshIndexTop2Bot>("RefreshIndexTop2Bot", {}, {"topRealIndex"});
}

QEL_LUA_EXPORT(FlexbleWrapContent)

}  // namespace qel::lua
