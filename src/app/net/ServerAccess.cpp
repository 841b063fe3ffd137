/*
 * Holds the server addresses and credentials from the settings and sends the operator upload with
 * them. configure() checks the settings and stores them as one set; the first accessor to find
 * nothing stored calls it with the global settings, and after reset() the next one reads them
 * anew. UploadTextureAsOperator() builds the form, adds the upload address and leaves the sending
 * and the callback to WWWHandler.
 */
#include "app/net/ServerAccess.hpp"

#include <algorithm>
#include <stdexcept>

namespace pagepop::app {

using namespace pagepop::engine;

namespace {

// Once stored by configure(), alternateUrl is the one field that may be empty.
struct Values {
    std::string authKey;
    std::string operatorEmail;
    std::string operatorPassword;
    std::string mainUrl;
    std::string alternateUrl;
    std::string uploadUrl;
};

std::optional<Values>& stored() {
    static std::optional<Values> values;
    return values;
}

// "https://host[:port]" without a trailing slash. Credentials travel in these requests'
// forms, so a host that would send them in the clear is refused.
std::string secureHost(const Settings& s, const char* key, const char* env, bool required) {
    std::string host = required ? s.require(key, env) : s.stringOr(key, std::string(), env);
    if (host.empty() && !required) return host;
    while (!host.empty() && host.back() == '/') host.pop_back();
    if (host.rfind("https://", 0) != 0 || host.size() == 8)
        throw std::runtime_error(std::string("setting ") + key + " must be an https:// address");
    return host;
}

std::string requireNonEmpty(const Settings& s, const char* key, const char* env) {
    std::string value = s.require(key, env);
    if (value.empty()) throw std::runtime_error(std::string("setting ") + key + " is empty");
    return value;
}

const Values& values() {
    // When configure() throws, nothing is stored and the next reader tries again.
    if (!stored()) ServerAccess::configure(Settings::global());
    return *stored();
}

}  // namespace

void ServerAccess::configure(const Settings& s) {
    // Filled locally and stored at the very end, so a setting that throws halfway leaves the
    // values in use untouched.
    Values v;
    v.authKey = requireNonEmpty(s, "server.authKey", "PAGEPOP_AUTH_KEY");
    const bool wellFormed = v.authKey.size() == 40 && std::all_of(v.authKey.begin(), v.authKey.end(), [](char c) {
                                return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                            });
    if (!wellFormed) throw std::runtime_error("setting server.authKey must be 40 lowercase hexadecimal characters");
    v.operatorEmail = requireNonEmpty(s, "server.operatorEmail", "PAGEPOP_OPERATOR_EMAIL");
    v.operatorPassword = requireNonEmpty(s, "server.operatorPassword", "PAGEPOP_OPERATOR_PASSWORD");
    const std::string mainHost = secureHost(s, "server.mainHost", "PAGEPOP_MAIN_HOST", true);
    const std::string alternateHost = secureHost(s, "server.alternateHost", "PAGEPOP_ALTERNATE_HOST", false);
    v.mainUrl = mainHost + kUserApiPath;
    // Stays empty without an alternate host instead of becoming a bare path, so a caller can tell
    // that there is none.
    v.alternateUrl = alternateHost.empty() ? std::string() : alternateHost + kUserApiPath;
    v.uploadUrl = mainHost + kOperatorUploadPath;
    stored() = std::move(v);
}

void ServerAccess::reset() { stored().reset(); }

// These references look into the stored values: reset() leaves them dangling and a new configure()
// changes the text under them, so copy what has to be kept.
const std::string& ServerAccess::mainUrl() { return values().mainUrl; }
const std::string& ServerAccess::alternateUrl() { return values().alternateUrl; }
const std::string& ServerAccess::operatorUploadUrl() { return values().uploadUrl; }

platform::HttpForm ServerAccess::operatorUploadForm(const std::string& eventId, const std::string& guestCode,
                                                    const std::string& name,
                                                    std::optional<std::span<const std::uint8_t>> profilePicture,
                                                    std::span<const std::uint8_t> texture) {
    const Values& v = values();
    platform::HttpForm form;
    form.addField("auth", v.authKey);
    form.addField("email", v.operatorEmail);
    form.addField("password", v.operatorPassword);
    form.addField("event_id", eventId);
    form.addField("guest_code", guestCode);
    form.addField("name", name);
    // Both pictures get the same file name, "ABC.png" for the guest code "ABC"; the field names
    // tell them apart.
    const std::string fileName = guestCode + ".png";
    if (profilePicture) form.addFile("profile_picture", *profilePicture, fileName);
    form.addFile("texture", texture, fileName);
    return form;
}

RoutineHandle ServerAccess::UploadTextureAsOperator(const std::string& eventId, const std::string& guestCode,
                                                    const std::string& name,
                                                    std::optional<std::span<const std::uint8_t>> profilePicture,
                                                    std::span<const std::uint8_t> texture,
                                                    WWWHandler::UploadCallback callback, SceneObject& callerObject) {
    // The form ends with this call while the returned routine may run on, so UploadHandle() has to
    // take what it needs from the pointer before it returns.
    const platform::HttpForm form = operatorUploadForm(eventId, guestCode, name, profilePicture, texture);
    const std::string& url = operatorUploadUrl();
    // The same address goes in both places, because the operator upload is configured for the main
    // host alone.
    return WWWHandler::Instance().UploadHandle(url, url, &form, std::move(callback), callerObject, true);
}

}  // namespace pagepop::app
