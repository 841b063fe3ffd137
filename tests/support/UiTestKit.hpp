#pragma once
#include <string>

#include "engine/core/Engine.hpp"
#include "engine/render/Screen.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/UiImage.hpp"

namespace pagepop::test {

// An engine with an 800 x 600 screen and helpers that place UI elements by their
// bottom-left corner in screen pixels. Puts the previous screen size back afterwards.
class UiTestKit {
public:
    UiTestKit() : oldW_(engine::Screen::width()), oldH_(engine::Screen::height()) { engine::Screen::setSize(800, 600); }
    ~UiTestKit() { engine::Screen::setSize(oldW_, oldH_); }
    UiTestKit(const UiTestKit&) = delete;
    UiTestKit& operator=(const UiTestKit&) = delete;

    // An element with its pivot and anchors at the parent's bottom-left corner.
    static engine::RectTransform& place(engine::SceneObject& o, float x, float y, float w, float h) {
        engine::RectTransform& rt = engine::RectTransform::of(o);
        rt.setAnchors({0, 0}, {0, 0});
        rt.setPivot({0, 0});
        rt.setAnchoredPosition({x, y});
        rt.setSizeDelta({w, h});
        return rt;
    }
    engine::SceneObject& element(const std::string& name, float x, float y, float w, float h, engine::SceneObject* parent = nullptr) {
        engine::SceneObject& o = parent ? parent->createChild(name) : engine.createObject(name);
        place(o, x, y, w, h);
        return o;
    }
    engine::UiImage& image(const std::string& name, float x, float y, float w, float h, engine::SceneObject* parent = nullptr) {
        return element(name, x, y, w, h, parent).addComponent<engine::UiImage>();
    }

    engine::Engine engine;

private:
    int oldW_;
    int oldH_;
};

}  // namespace pagepop::test
