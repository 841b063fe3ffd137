/*
 * Checks how page.json files become PageDescription objects and how PageCatalogue gathers the
 * pages listed in an index.json. Most tests start from one complete JSON page, change a copy and
 * either compare the parsed fields or look for the faulty field's name in the error. Tests that
 * need files write them through a TempDir, which deletes its folder at the end. Errors are
 * reported as std::runtime_error, with text that starts with or contains the file concerned.
 */
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/camera/PageCatalogue.hpp"
#include "platform/camera/PageDescription.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using pagepop::platform::PageCatalogue;
using pagepop::platform::PageDescription;

namespace {

// The optional values differ from their defaults, such as scale 1.5 against 1 and
// hideModelWhileScanning false against true, so a field that the reader ignored would show up.
json fullPage() {
    return json::parse(R"({
      "format": 1, "name": "castle", "title": "The Castle", "printMaster": "art/castle.png",
      "printedSize": {"widthMm": 148, "heightMm": 210},
      "model": {"path": "castle.gltf", "position": [0.01, 0, -0.02], "rotation": [0, 90, 0], "scale": 1.5},
      "colouring": {"dontColor": ["Flag", "Base"], "hideUI": ["Buttons"], "hideModelWhileScanning": false},
      "autoRotate": {"speed": 0.3, "axis": "VERTICAL_2", "reversed": true, "stopWhenTouched": false, "tapToDoubleSpeed": true}
    })");
}

// Gives the message of the rejection, or an empty string if the page was accepted. Other exception
// types, including those of the JSON library, are not caught and fail the test, so every rejection
// has to be turned into a std::runtime_error.
std::string errorOf(const json& j) {
    try {
        (void)PageDescription::fromJson(j, "pages/castle", "castle/page.json");
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

class TempDir {
public:
    TempDir() {
        static std::atomic<int> counter{0};
        // The process id keeps test programs that run at the same time apart, and the counter does
        // so for folders within one process.
        path_ = fs::temp_directory_path() / ("pagepop-pages-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(path_);
    }
    ~TempDir() {
        // With an error code remove_all() reports trouble instead of throwing, which a destructor
        // must not do.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // A copy would delete the folder while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const fs::path& path() const { return path_; }
    void write(const fs::path& rel, const std::string& text) const {
        fs::create_directories((path_ / rel).parent_path());
        // The temporary stream closes at once, so the file is complete when the caller loads it.
        std::ofstream(path_ / rel) << text;
    }
    // Folder and page name are separate so that two folders can hold pages with the same name.
    void writePage(const std::string& folder, const std::string& name) const {
        auto j = fullPage();
        j["name"] = name;
        write(fs::path(folder) / "page.json", j.dump());
    }

private:
    fs::path path_;
};

}  // namespace

TEST(PageDescription, ReadsEveryField) {
    const auto page = PageDescription::fromJson(fullPage(), "pages/castle", "castle/page.json");
    EXPECT_EQ(page.name, "castle");
    EXPECT_EQ(page.title, "The Castle");
    // Paths in the file are relative to the page's folder, and the accessor joins them.
    EXPECT_EQ(page.printMasterPath(), fs::path("pages/castle/art/castle.png"));
    EXPECT_EQ(page.printedWidthMm, 148);
    EXPECT_EQ(page.printedHeightMm, 210);
    EXPECT_DOUBLE_EQ(page.printedWidthMetres(), 0.148);
    EXPECT_EQ(page.modelPath(), fs::path("pages/castle/castle.gltf"));
    EXPECT_EQ(page.model.position, (std::array<double, 3>{0.01, 0, -0.02}));
    EXPECT_EQ(page.model.rotation, (std::array<double, 3>{0, 90, 0}));
    EXPECT_EQ(page.model.scale, 1.5);
    EXPECT_EQ(page.dontColor, (std::vector<std::string>{"Flag", "Base"}));
    EXPECT_EQ(page.hideUI, (std::vector<std::string>{"Buttons"}));
    EXPECT_FALSE(page.hideModelWhileScanning);
    ASSERT_TRUE(page.autoRotate);
    EXPECT_EQ(page.autoRotate->speed, 0.3);
    // The axis is written as a word and kept as a number: "VERTICAL_2" becomes 2.
    EXPECT_EQ(page.autoRotate->axis, 2);
    EXPECT_TRUE(page.autoRotate->reversed);
    EXPECT_FALSE(page.autoRotate->stopWhenTouched);
    EXPECT_TRUE(page.autoRotate->tapToDoubleSpeed);
}

TEST(PageDescription, OptionalFieldsTakeTheirDefaults) {
    auto j = fullPage();
    j.erase("title");
    j.erase("colouring");
    j.erase("autoRotate");
    // The path is the one part of the model that stays, as it has no default. The inner braces
    // form a key and value pair, which makes this a JSON object and not a list.
    j["model"] = {{"path", "castle.gltf"}};
    const auto page = PageDescription::fromJson(j, "p", "page.json");
    // Without a title, the page's name takes its place.
    EXPECT_EQ(page.title, "castle");
    EXPECT_EQ(page.model.position, (std::array<double, 3>{0, 0, 0}));
    EXPECT_EQ(page.model.scale, 1.0);
    EXPECT_TRUE(page.dontColor.empty());
    EXPECT_TRUE(page.hideUI.empty());
    EXPECT_TRUE(page.hideModelWhileScanning);
    EXPECT_FALSE(page.autoRotate);

    j["autoRotate"] = nullptr;  // written out for a page that does not turn
    EXPECT_FALSE(PageDescription::fromJson(j, "p", "page.json").autoRotate);
}

TEST(PageDescription, WritesWhatItReads) {
    const auto page = PageDescription::fromJson(fullPage(), "pages/castle", "castle/page.json");
    // Going through text makes the second read see what a saved file would hold.
    const auto again = PageDescription::fromJson(json::parse(page.toJson().dump()), "pages/castle", "again");
    EXPECT_EQ(again.toJson(), page.toJson());
    // Stricter than the comparison above: a field dropped by both reading and writing would pass
    // there but be missing here. Key order and 148 against 148.0 make no difference to JSON
    // equality.
    EXPECT_EQ(json::parse(page.toJson().dump()), fullPage());
}

TEST(PageDescription, RejectsBadFieldsNamingThem) {
    struct Case {
        const char* what;
        std::function<void(json&)> spoil;
        const char* field;
    };
    // Numbers must also fit a float: 1e300 and 1e39 are valid doubles but exceed its range of
    // about 3.4e38, and 1e-60 is positive as a double yet rounds to 0. Paths are judged after
    // resolving the dots, so "a/../../b.gltf" counts as "../b.gltf", outside the folder.
    const std::vector<Case> cases{
        {"no name", [](json& j) { j.erase("name"); }, "name: missing"},
        {"capitals in the name", [](json& j) { j["name"] = "Castle"; }, "name:"},
        {"name with a slash", [](json& j) { j["name"] = "a/b"; }, "name:"},
        {"absolute print master", [](json& j) { j["printMaster"] = "/etc/hosts"; }, "printMaster:"},
        {"print master outside the folder", [](json& j) { j["printMaster"] = "../other/page.png"; }, "printMaster:"},
        {"model outside the folder", [](json& j) { j["model"]["path"] = "a/../../b.gltf"; }, "model.path:"},
        {"empty model path", [](json& j) { j["model"]["path"] = ""; }, "model.path:"},
        {"zero width", [](json& j) { j["printedSize"]["widthMm"] = 0; }, "printedSize.widthMm:"},
        {"width as text", [](json& j) { j["printedSize"]["widthMm"] = "148"; }, "printedSize.widthMm:"},
        {"no height", [](json& j) { j["printedSize"].erase("heightMm"); }, "printedSize.heightMm: missing"},
        {"negative scale", [](json& j) { j["model"]["scale"] = -1; }, "model.scale:"},
        {"short position", [](json& j) { j["model"]["position"] = {1, 2}; }, "model.position:"},
        {"text in rotation", [](json& j) { j["model"]["rotation"] = {0, "y", 0}; }, "model.rotation[1]:"},
        {"width beyond float range", [](json& j) { j["printedSize"]["widthMm"] = 1e300; }, "printedSize.widthMm: is out of range"},
        {"scale beyond float range", [](json& j) { j["model"]["scale"] = 1e39; }, "model.scale: is out of range"},
        {"scale that rounds to 0", [](json& j) { j["model"]["scale"] = 1e-60; }, "model.scale: must be greater than 0"},
        {"position beyond float range", [](json& j) { j["model"]["position"] = {0, -1e300, 0}; }, "model.position[1]: is out of range"},
        {"speed beyond float range", [](json& j) { j["autoRotate"]["speed"] = -1e300; }, "autoRotate.speed: is out of range"},
        {"misspelt top key", [](json& j) { j["colour"] = json::object(); }, "colour: unknown key"},
        {"misspelt nested key", [](json& j) { j["model"]["scal"] = 2; }, "model.scal: unknown key"},
        {"unknown axis", [](json& j) { j["autoRotate"]["axis"] = "SIDEWAYS"; }, "autoRotate.axis:"},
        {"rotation without speed", [](json& j) { j["autoRotate"].erase("speed"); }, "autoRotate.speed: missing"},
        {"empty node name", [](json& j) { j["colouring"]["dontColor"] = {"Flag", ""}; }, "colouring.dontColor[1]:"},
        {"flag as text", [](json& j) { j["colouring"]["hideModelWhileScanning"] = "yes"; }, "colouring.hideModelWhileScanning:"},
        {"newer format", [](json& j) { j["format"] = 2; }, "format:"},
        {"not an object", [](json& j) { j = json::array(); }, "(top level)"},
    };
    for (const auto& c : cases) {
        // A fresh copy for each row, so only one thing is wrong at a time and the error can name
        // only that.
        auto j = fullPage();
        c.spoil(j);
        const auto error = errorOf(j);
        EXPECT_NE(error.find(c.field), std::string::npos) << c.what << ": " << error;
        // rfind() with position 0 matches only at the start, so this demands that the message
        // begins with the file's name.
        EXPECT_EQ(error.rfind("castle/page.json: ", 0), 0U) << c.what << ": " << error;
    }
}

TEST(PageDescription, LoadNamesTheFileItCannotUse) {
    TempDir dir;
    try {
        (void)PageDescription::load(dir.path() / "missing" / "page.json");
        // Records the failure and returns without throwing, so the handler below does not swallow
        // it.
        FAIL() << "a missing file loaded";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("missing/page.json: cannot be read"), std::string::npos) << e.what();
    }
    // The text is cut off after the first field. The file can be read, so the message must differ
    // from the one for a missing file.
    dir.write("broken/page.json", "{\"format\": 1,");
    try {
        (void)PageDescription::load(dir.path() / "broken" / "page.json");
        FAIL() << "broken JSON loaded";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("broken/page.json: not valid JSON"), std::string::npos) << e.what();
    }
    dir.writePage("castle", "castle");
    const auto page = PageDescription::load(dir.path() / "castle" / "page.json");
    // The folder comes from the location of the file, not from anything inside it.
    EXPECT_EQ(page.folder, dir.path() / "castle");
}

TEST(PageCatalogue, LoadsTheListedPagesInOrder) {
    TempDir dir;
    dir.writePage("castle", "castle");
    dir.writePage("boat", "boat");
    // A valid page that the index leaves out: the index decides what is loaded, not a scan of the
    // folder.
    dir.writePage("unlisted", "unlisted");
    // Castle before boat is not alphabetical, so sorted loading would be noticed.
    dir.write("index.json", R"({"format": 1, "pages": ["castle", "boat"]})");
    const auto catalogue = PageCatalogue::load(dir.path());
    ASSERT_EQ(catalogue.pages().size(), 2U);
    EXPECT_EQ(catalogue.pages()[0].name, "castle");
    EXPECT_EQ(catalogue.pages()[1].name, "boat");
    // Stops the test on null, since the next line dereferences the result.
    ASSERT_NE(catalogue.find("boat"), nullptr);
    EXPECT_EQ(catalogue.find("boat")->folder, dir.path() / "boat");
    EXPECT_EQ(catalogue.find("unlisted"), nullptr);
}

TEST(PageCatalogue, RejectsBadIndexes) {
    struct Case {
        const char* what;
        const char* index;
        const char* expected;
    };
    // An entry has to be a plain folder name: "castle/../castle" leads to an existing page and is
    // still refused. For "ghost" the index itself is fine, and the error comes from loading the
    // listed page.
    const std::vector<Case> cases{
        {"two pages, one name", R"({"format": 1, "pages": ["castle", "copy"]})", "two pages are called \"castle\""},
        {"a path, not a folder name", R"({"format": 1, "pages": ["castle/../castle"]})", "must be a folder in"},
        {"the parent folder", R"({"format": 1, "pages": [".."]})", "must be a folder in"},
        {"a number", R"({"format": 1, "pages": [3]})", "every entry must be a folder name"},
        {"no list", R"({"format": 1})", "pages: must be a list"},
        {"other format", R"({"format": 7, "pages": []})", "format: must be 1"},
        {"a listed page that is missing", R"({"format": 1, "pages": ["ghost"]})", "ghost/page.json: cannot be read"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        dir.writePage("castle", "castle");
        // The folder "copy" holds a page called "castle", which clashes only when both folders are
        // listed.
        dir.writePage("copy", "castle");
        dir.write("index.json", c.index);
        try {
            (void)PageCatalogue::load(dir.path());
            // Unlike FAIL(), this does not leave the test, so the remaining rows still run.
            ADD_FAILURE() << c.what << ": loaded";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << c.what << ": " << e.what();
        }
    }
}
