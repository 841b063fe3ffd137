#include "app/colouring/ColouringSecrets.hpp"

#include <stdexcept>

namespace pagepop::app {

using namespace pagepop::engine;

namespace {

std::string requireNonEmpty(const Settings& settings, const char* key, const char* env) {
    std::string value = settings.require(key, env);
    // An empty value is a setting left unfilled, not a chosen secret.
    if (value.empty()) {
        throw std::runtime_error(std::string("setting ") + key + " (or environment variable " + env + ") is empty");
    }
    return value;
}

}  // namespace

ColouringSecrets ColouringSecrets::fromSettings(const Settings& settings) {
    return ColouringSecrets{requireNonEmpty(settings, kPassPhraseKey, kPassPhraseEnv),
                           requireNonEmpty(settings, kSaltValueKey, kSaltValueEnv)};
}

}  // namespace pagepop::app
