#pragma once
#include "engine/core/Component.hpp"

namespace pagepop::app {

// Polls HttpService's client once per frame, ahead of the other per-frame calls, so that the
// routines watching requests read values of this frame. One per run, kept across scene loads.
class HttpPump final : public engine::Component {
public:
    HttpPump();
    // The pump of the current engine; made on a kept object "HttpPump" when there is none.
    static HttpPump& ensure();

protected:
    void onCreate() override;
    void onUpdate() override;
};

}  // namespace pagepop::app
