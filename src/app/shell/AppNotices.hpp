#pragma once
#include <string>
#include <vector>

#include "engine/core/Component.hpp"
#include "engine/core/Handle.hpp"
#include "engine/ui/UiGroup.hpp"

namespace pagepop::app {

// The app's own notices on screen, over every scene: one line per topic ("camera",
// "upload", ...), e.g. that the bundled sample shows because no
// camera was found, or that a feature is off for a missing setting, in a dark bar low on the
// screen (above the colouring scene's hint). Each line also goes to the log once, when it is
// shown or changed. Lives on an object kept across scene loads; the bar takes no pointer
// events, so the scene under it stays usable.
class AppNotices : public engine::Component {
public:
    // The instance: found in the loaded scenes, else made on a kept object "AppNotices".
    [[nodiscard]] static AppNotices& instance();

    // Shows `line` for `topic` (replacing that topic's line). `error` logs it as an error
    // line, else as a warning. With `seconds` > 0 the line leaves the screen after that many
    // seconds of unscaled time (the log keeps it).
    void show(const std::string& topic, const std::string& line, bool error = false, double seconds = 0);
    void clear(const std::string& topic);
    // The lines shown, in the order their topics first came.
    [[nodiscard]] std::vector<std::string> lines() const;
    [[nodiscard]] bool showing(const std::string& topic) const;
    // The bar's UI group: a capture hides it with the scene's UI, so that a colouring never
    // wears the lines on screen at that moment.
    [[nodiscard]] engine::Handle<engine::UiGroup> group();

    static constexpr float kLineHeight = 30.0f;
    // The bar's lower edge above the screen's.
    static constexpr float kBottom = 100.0f;

protected:
    void onCreate() override;
    void onUpdate() override;

private:
    struct Line {
        std::string topic;
        std::string text;
        double until = 0;  // unscaled time it leaves; 0 stays
    };
    void rebuild();

    std::vector<Line> lines_;
};

}  // namespace pagepop::app
