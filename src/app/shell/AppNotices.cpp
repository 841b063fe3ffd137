/*
 * Keeps a list of notice lines and draws it as a bar of labels. show(), clear() and the expiry in
 * onUpdate() change the list, and each change ends in rebuild(), which throws the labels away and
 * makes them anew. The list is the state to edit; the labels are never read back.
 */
#include "app/shell/AppNotices.hpp"

#include <algorithm>

#include "engine/core/Engine.hpp"
#include "engine/core/Log.hpp"
#include "engine/core/SceneObject.hpp"
#include "engine/core/Time.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/TextLabel.hpp"
#include "engine/ui/UiGroup.hpp"
#include "engine/ui/UiImage.hpp"

namespace pagepop::app {

using namespace pagepop::engine;

AppNotices& AppNotices::instance() { return Engine::current().findOrCreate<AppNotices>("AppNotices"); }

void AppNotices::onCreate() {
    // Low on the screen, above the scene's hint: the top belongs to the banner and the buttons.
    RectTransform& bar = RectTransform::of(object());
    // Anchored along the full lower edge with the pivot at the bottom, the bar grows upward as
    // lines are added and its lower edge stays put.
    bar.setAnchors({0, 0}, {1, 0});
    bar.setPivot({0.5f, 0.0f});
    bar.setAnchoredPosition({0, kBottom});
    if (!object().getComponent<UiGroup>()) object().addComponent<UiGroup>();
    rebuild();
}

Handle<UiGroup> AppNotices::group() {
    UiGroup* g = object().getComponent<UiGroup>();
    return g ? g : &object().addComponent<UiGroup>();
}

void AppNotices::show(const std::string& topic, const std::string& line, bool error, double seconds) {
    auto it = std::find_if(lines_.begin(), lines_.end(), [&](const Line& l) { return l.topic == topic; });
    // The same text again changes nothing: no second log line, and a running time limit is not
    // extended.
    if (it != lines_.end() && it->text == line) return;
    if (error)
        Log::error(line);
    else
        Log::warning(line);
    const double until = seconds > 0 ? Time::unscaledTime() + seconds : 0.0;
    // Writing in place keeps the topic's position among the lines.
    if (it != lines_.end())
        *it = {topic, line, until};
    else
        lines_.push_back({topic, line, until});
    rebuild();
}

void AppNotices::onUpdate() {
    const double now = Time::unscaledTime();
    const auto before = lines_.size();
    // An until of 0 marks a line without a time limit, so that is tested before the clock.
    std::erase_if(lines_, [&](const Line& l) { return l.until > 0 && now >= l.until; });
    if (lines_.size() != before) rebuild();
}

void AppNotices::clear(const std::string& topic) {
    const auto before = lines_.size();
    std::erase_if(lines_, [&](const Line& l) { return l.topic == topic; });
    if (lines_.size() != before) rebuild();
}

std::vector<std::string> AppNotices::lines() const {
    std::vector<std::string> out;
    for (const Line& l : lines_) out.push_back(l.text);
    return out;
}

bool AppNotices::showing(const std::string& topic) const {
    return std::any_of(lines_.begin(), lines_.end(), [&](const Line& l) { return l.topic == topic; });
}

void AppNotices::rebuild() {
    for (SceneObject* child : object().children()) child->destroyImmediate();
    // Two lines give 30 * 2 + 12 = 72; the 12 is 6 above the first line and 6 below the last. With
    // no lines the bar has neither height nor children.
    const float height = lines_.empty() ? 0.0f : kLineHeight * static_cast<float>(lines_.size()) + 12.0f;
    RectTransform::of(object()).setSizeDelta({0, height});
    if (lines_.empty()) return;

    SceneObject& back = object().createChild("NoticeBar");
    RectTransform& backRect = RectTransform::of(back);
    backRect.setAnchors({0, 0}, {1, 1});
    backRect.setSizeDelta({0, 0});
    UiImage& shade = back.addComponent<UiImage>();
    shade.setColor({0.05f, 0.05f, 0.08f, 0.78f});
    shade.setRaycastTarget(false);
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        SceneObject& o = back.createChild("Notice" + std::to_string(i));
        RectTransform& r = RectTransform::of(o);
        r.setAnchors({0, 1}, {1, 1});
        r.setPivot({0.5f, 1.0f});
        r.setAnchoredPosition({0, -6.0f - kLineHeight * static_cast<float>(i)});
        r.setSizeDelta({-32, kLineHeight});
        TextLabel& label = o.addComponent<TextLabel>();
        label.setText(lines_[i].text);
        label.setFontSize(22);
        label.setAlignment(TextAnchor::MiddleLeft);
        label.setColor({1.0f, 0.93f, 0.6f, 1.0f});
        label.setRaycastTarget(false);
    }
}

}  // namespace pagepop::app
