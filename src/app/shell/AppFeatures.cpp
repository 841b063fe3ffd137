/*
 * Works out which features lack settings and switches off the buttons that depend on them. all()
 * is the one table of needs; off() checks each entry against the settings and builds a notice
 * line, and disableControls() carries that result into the scenes. Each Off points into the static
 * table, so its feature pointer stays valid for the life of the program.
 */
#include "app/shell/AppFeatures.hpp"

#include <algorithm>

#include "engine/core/Engine.hpp"
#include "engine/core/SceneObject.hpp"
#include "engine/ui/UiSelectable.hpp"

namespace pagepop::app {

using namespace pagepop::engine;
namespace {

// An empty value counts as missing, so a key left as "" still keeps its feature off.
bool set(const Settings& s, const AppFeatures::Setting& k) {
    const auto v = s.string(k.key, k.envVar);
    return v && !v->empty();
}

// Walks the whole tree below o. It only switches controls off, so a name listed twice does no
// harm: SignInButton comes from both upload and signin.
void disableNamed(SceneObject& o, const std::vector<std::string>& names) {
    for (const std::string& n : names)
        if (o.name() == n)
            for (UiSelectable* control : o.getComponents<UiSelectable>()) control->setInteractable(false);
    for (SceneObject* child : o.children()) disableNamed(*child, names);
}

}  // namespace

const std::vector<AppFeatures::Feature>& AppFeatures::all() {
    static const std::vector<Feature> features{
        {"saving",
         "Saving is off",
         {{"coloring.passPhrase", "PAGEPOP_COLORING_PASS_PHRASE"}, {"coloring.saltValue", "PAGEPOP_COLORING_SALT"}},
         {},
         {"SaveButton"}},
        {"upload",
         "Upload is off",
         {{"server.authKey", "PAGEPOP_AUTH_KEY"},
          {"server.operatorEmail", "PAGEPOP_OPERATOR_EMAIL"},
          {"server.operatorPassword", "PAGEPOP_OPERATOR_PASSWORD"},
          {"server.mainHost", "PAGEPOP_MAIN_HOST"}},
         {},
         {"UploadButton", "SignInButton"}},
        {"signin", "Sign-in is off", {{"signin.webClientId", "PAGEPOP_SIGNIN_WEB_CLIENT_ID"}}, {}, {"SignInButton"}},
        {"errors",
         "Error reporting is off",
         {},
         {{"errorCollector.mainHost", "PAGEPOP_ERROR_COLLECTOR_MAIN_HOST"}, {"server.mainHost", "PAGEPOP_MAIN_HOST"}},
         {}},
        {"ads", "Ads are off", {{"ads.houseAdsFolder", nullptr}}, {}, {}},
    };
    return features;
}

std::vector<AppFeatures::Off> AppFeatures::off(const Settings& settings, const std::filesystem::path& file) {
    std::vector<Off> out;
    for (const Feature& f : all()) {
        std::vector<std::string> missing;
        for (const Setting& k : f.needs)
            if (!set(settings, k)) missing.emplace_back(k.key);
        // An empty needsOneOf is met from the start, which also keeps front() below from running
        // on an empty list. For errors either host is enough; with neither, the line names only
        // errorCollector.mainHost.
        bool oneOf = f.needsOneOf.empty();
        for (const Setting& k : f.needsOneOf) oneOf = oneOf || set(settings, k);
        if (!oneOf) missing.emplace_back(f.needsOneOf.front().key);
        if (missing.empty()) continue;
        // "a, b in [server]; c in [ads]": each section once, so the line fits on the screen.
        std::vector<std::pair<std::string, std::string>> sections;  // (section, keys)
        for (const std::string& key : missing) {
            // server.authKey splits into section server and name authKey. With server.mainHost
            // missing too, the two join as "authKey, mainHost in [server]".
            const auto dot = key.rfind('.');
            const std::string section = key.substr(0, dot), name = key.substr(dot + 1);
            auto it = std::find_if(sections.begin(), sections.end(), [&](const auto& s) { return s.first == section; });
            if (it == sections.end())
                sections.emplace_back(section, name);
            else
                it->second += ", " + name;
        }
        std::string what;
        for (const auto& [section, keys] : sections) what += (what.empty() ? "" : "; ") + keys + " in [" + section + "]";
        out.push_back({&f, f.off + ": set " + what + " of " + file.filename().string()});
    }
    return out;
}

// Reaches only the scenes loaded at the time of the call, so it has to run again when another
// scene comes in.
void AppFeatures::disableControls(Engine& engine, const std::vector<Off>& off) {
    std::vector<std::string> names;
    for (const Off& o : off) names.insert(names.end(), o.feature->controls.begin(), o.feature->controls.end());
    if (names.empty()) return;
    for (Scene* scene : engine.loadedScenes())
        for (SceneObject* root : scene->rootObjects()) disableNamed(*root, names);
}

}  // namespace pagepop::app
