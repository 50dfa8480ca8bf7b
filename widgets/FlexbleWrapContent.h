// A long scrolling list made of a few item objects of any heights: items
// that leave the scroll view's panel at one end move to the other and are
// filled again by the scripts with the data item they now stand for.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/math.h"
#include "engine/scene.h"
#include "support/Callback.h"

namespace engine {
class UIPanel;
class UIScrollView;
}  // namespace engine

class FlexbleWrapContent : public engine::MonoBehaviour {
    ENGINE_OBJECT(FlexbleWrapContent)
  public:
    using OnInitializeItem = qel::Callback<void(engine::GameObject*, int, int)>;
    using OnScroll = qel::Callback<void()>;
    // The real-index argument that means "look it up in realIndexList".
    static constexpr int kLookUp = 99999999;

    int itemSize = 100;
    bool cullContent = true;
    int minIndex = 0, maxIndex = 0;
    bool hideInactive = false;
    OnInitializeItem onInitializeItem;
    OnScroll onScroll;

    std::vector<int> realIndexList;
    std::vector<int> sortedIndex;

    void Start() override;
    void OnDestroy() override;

    virtual void OnMove(engine::UIPanel& panel);
    virtual void SortBasedOnScrollMovement(bool update = true);
    virtual void SortAlphabetically(bool update = true);
    virtual void ResetRealIndexList();
    virtual void ResetChildPositions(bool update = true);
    virtual void WrapContent();
    virtual void UpdateItem(engine::Transform* item, int index, int realIndex = kLookUp);
    void RefreshIndexTop2Bot(int topRealIndex);

    const std::vector<engine::Transform*> children() const;
    engine::UIPanel* panel() const;

  protected:
    bool CacheScrollView();
    void Sort(bool (*order)(const engine::Transform*, const engine::Transform*), bool update);
    bool IndexAllowed(int index) const;

    engine::Ref<engine::Transform> mTrans;
    engine::Ref<engine::UIPanel> mPanel;
    engine::Ref<engine::UIScrollView> mScroll;
    bool mHorizontal = false;
    bool mFirstTime = true;
    std::vector<engine::Ref<engine::Transform>> mChildren;
    engine::Vector2 mclipOffset{};

  private:
    uint64_t moveHandler_ = 0;
    engine::Ref<engine::UIPanel> handlerPanel_;
};
