#pragma once
#include "engine/core/Component.hpp"

namespace pagepop::app {

// Starts the advertising SDK before its first frame.
class MyAdInitializer : public engine::Component {
protected:
    void onStart() override;
};

}  // namespace pagepop::app
