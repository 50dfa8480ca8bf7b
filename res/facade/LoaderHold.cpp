/*
 * Tie adds the component on first use and appends each hold; OnDestroy releases them, once per
 * Tie.
 */
#include "res/facade/LoaderHold.h"

ENGINE_DEFINE_TYPE(LoaderHold, engine::MonoBehaviour)

void LoaderHold::Tie(engine::GameObject& go, const std::shared_ptr<AbstractLoader>& loader) {
    if (!loader) return;
    LoaderHold* h = go.GetComponent<LoaderHold>();
    if (!h) h = go.AddComponent<LoaderHold>();
    h->holds_.push_back(loader);
}

void LoaderHold::OnDestroy() {
    // Moved out first, so the loop runs over a list that no call reached from Release can change.
    auto holds = std::move(holds_);
    holds_.clear();
    for (auto& l : holds) l->Release();
}
