#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "app/net/WWWHandler.hpp"
#include "engine/core/Settings.hpp"

namespace pagepop::app {

// The event server's API: its endpoints, the app's credentials and the operator upload.
// Transport, retries and reporting are WWWHandler's. The values come from the settings, read
// on first use (keys below; see docs/net.md):
//   "server.authKey" (env PAGEPOP_AUTH_KEY)                     40 lowercase hexadecimal characters
//   "server.operatorEmail" (env PAGEPOP_OPERATOR_EMAIL)
//   "server.operatorPassword" (env PAGEPOP_OPERATOR_PASSWORD)
//   "server.mainHost" (env PAGEPOP_MAIN_HOST)                   "https://host[:port]"
//   "server.alternateHost" (env PAGEPOP_ALTERNATE_HOST)         optional, "https://address[:port]"
// Credentials go only into request forms: never into the log or an exception's text.
class ServerAccess {
public:
    static constexpr const char* kUserApiPath = "/vividoo/api/User/";
    static constexpr const char* kOperatorUploadPath = "/galeroo/app_call_api/User/upload_texture_as_operator";

    ServerAccess() = delete;

    // Sends one finished colouring for the operator account: the form "auth", "email",
    // "password", "event_id", "guest_code", "name", then "profile_picture" (only when given)
    // and "texture", both files named `guestCode` + ".png". Runs on WWWHandler::Instance()
    // with the upload endpoint as main and alternate URL and the loading overlay on.
    static engine::RoutineHandle UploadTextureAsOperator(const std::string& eventId, const std::string& guestCode,
                                                 const std::string& name,
                                                 std::optional<std::span<const std::uint8_t>> profilePicture,
                                                 std::span<const std::uint8_t> texture,
                                                 WWWHandler::UploadCallback callback, engine::SceneObject& callerObject);

    // The operator upload's form, as UploadTextureAsOperator sends it.
    [[nodiscard]] static platform::HttpForm operatorUploadForm(const std::string& eventId,
                                                               const std::string& guestCode, const std::string& name,
                                                               std::optional<std::span<const std::uint8_t>> profilePicture,
                                                               std::span<const std::uint8_t> texture);

    // Reads (again) the values from `settings`. Throws std::runtime_error naming the key when
    // one is missing or malformed; the message never carries the value.
    static void configure(const engine::Settings& settings);
    // Forgets the values; the next use reads the global settings.
    static void reset();

    // Base of the user API on the main host, and on the alternate host (empty when that is not set).
    [[nodiscard]] static const std::string& mainUrl();
    [[nodiscard]] static const std::string& alternateUrl();
    // The operator upload's endpoint on the main host.
    [[nodiscard]] static const std::string& operatorUploadUrl();
};

}  // namespace pagepop::app
