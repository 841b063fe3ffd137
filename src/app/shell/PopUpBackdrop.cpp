/*
 * Sets the backdrop image's alpha from the frame's current scale, on enabling and again on each
 * update. A missing or inactive frame gives alpha 0.
 */
#include "app/shell/PopUpBackdrop.hpp"

#include <algorithm>

#include "app/animation/BounceAnimation.hpp"
#include "app/animation/PopUpManager.hpp"
#include "engine/core/SceneObject.hpp"
#include "engine/ui/UiImage.hpp"

namespace pagepop::app {

using namespace pagepop::engine;

void PopUpBackdrop::onEnable() { follow(); }

void PopUpBackdrop::onUpdate() { follow(); }

void PopUpBackdrop::follow() {
    UiImage* image = object().getComponent<UiImage>();
    if (!image) return;
    float share = 0;
    if (SceneObject* frame = object().findChild(PopUpManager::kFrameName); frame && frame->activeSelf()) {
        const BounceAnimation* bounce = frame->getComponent<BounceAnimation>();
        // A rest scale of 0 or less would break the division, so 1 stands in. With rest 0.8 and
        // scale 0.4 the share is 0.5, and alpha 0.45 becomes 0.225.
        const float rest = bounce && bounce->defaultScale().x > 0 ? bounce->defaultScale().x : 1.0f;
        share = std::clamp(frame->transform().localScale().x / rest, 0.0f, 1.0f);
    }
    Color c = image->color();
    c.a = alpha * share;
    image->setColor(c);
}

}  // namespace pagepop::app
