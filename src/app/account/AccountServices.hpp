#pragma once
#include <string>

#include "engine/core/Settings.hpp"

namespace pagepop::engine {
class Engine;
}  // namespace pagepop::engine

namespace pagepop::app {

// Puts the real account services in place at start-up: the OpenID Connect sign-in as the
// default sign-in service, the desktop gallery (zenity, else the app's own chooser) and the
// webcam camera picker. Tests put the scripted ones in place instead.
class AccountServices {
public:
    // "signin.webClientId" (env PAGEPOP_SIGNIN_WEB_CLIENT_ID), for SignInTest::webClientId;
    // empty when unset (sign-ins then fail with a DeveloperError).
    [[nodiscard]] static std::string webClientId(const engine::Settings& settings);
    // Throws std::runtime_error naming the key when a "signin.*" value is unusable.
    static void install(const engine::Settings& settings, engine::Engine& engine);
};

}  // namespace pagepop::app
