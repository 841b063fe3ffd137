#pragma once
#include <string>

#include "engine/core/Component.hpp"

namespace pagepop::app {

// The start page's hand-over: 2.5 seconds of scaled time after the start page scene has
// begun, loads `nextScene` in its place. With the time scale at 0 the start page stays up.
class InitPage : public engine::Component {
public:
    // Scene to load when the start page has been shown.
    std::string nextScene;

    static constexpr float kShowSeconds = 2.5f;

protected:
    void onStart() override;

private:
    engine::Routine showThenLoad();
};

}  // namespace pagepop::app
