#pragma once
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Component.hpp"

namespace pagepop::app {

// The app's own notices on screen, over every scene: one line per topic ("camera",
// "upload", ...) in a dark bar at the top, e.g. that the bundled sample shows because no
// camera was found, or that a feature is off for a missing setting. Each line also goes to
// the log once, when it is shown or changed. Lives on an object kept across scene loads;
// the bar takes no pointer events, so the scene under it stays usable.
class AppNotices : public Component {
public:
    // The instance: found in the loaded scenes, else made on a kept object "AppNotices".
    [[nodiscard]] static AppNotices& instance();

    // Shows `line` for `topic` (replacing that topic's line). `error` logs it as an error
    // line, else as a warning.
    void show(const std::string& topic, const std::string& line, bool error = false);
    void clear(const std::string& topic);
    // The lines shown, in the order their topics first came.
    [[nodiscard]] std::vector<std::string> lines() const;
    [[nodiscard]] bool showing(const std::string& topic) const;

    static constexpr float kLineHeight = 34.0f;

protected:
    void onCreate() override;

private:
    void rebuild();

    std::vector<std::pair<std::string, std::string>> lines_;  // (topic, line)
};

}  // namespace pagepop::app
