// pagepop-pagegen: makes the bundled colouring pages and their models, and coloured
// versions of them for demos and tracker tests.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <span>
#include <system_error>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Preview.hpp"
#include "engine/core/AtomicFile.hpp"
#include "engine/core/NumberText.hpp"
#include "engine/core/Usage.hpp"
#include "engine/render/PictureDecode.hpp"
#include "content/ColouringSimulator.hpp"
#include "platform/camera/PageDescription.hpp"
#include "content/pagegen/GltfWriter.hpp"
#include "content/pagegen/HouseModelBuilder.hpp"
#include "content/pagegen/HousePageArt.hpp"
#include "content/pagegen/HousePageDesign.hpp"

namespace fs = std::filesystem;
using namespace pagepop::platform;

namespace {

// Mode 0644 in octal terms: the owner may read and write, group and others may read.
// writeAtomically passes it for the files it writes.
constexpr fs::perms kReadableByAll = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;

// Every output is replaced in one step: an interrupted run leaves the old file, never a torn one.
void writeAtomically(const fs::path& file, std::span<const std::uint8_t> bytes) {
    // A system error carries its cause but may lack the path, so it is rethrown with the file's
    // name in front. Other exceptions pass through unchanged, and main reports both kinds.
    try {
        pagepop::engine::AtomicFile::write(file, bytes, kReadableByAll);
    } catch (const std::system_error& e) {
        throw std::runtime_error(file.string() + ": cannot be written (" + e.code().message() + ")");
    }
}

void writeJson(const fs::path& file, const nlohmann::ordered_json& j) {
    // The text must stay alive in a named variable, because the span made from it below is only a
    // view of its bytes.
    const std::string text = j.dump(2) + "\n";
    writeAtomically(file, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

void writePng(const fs::path& file, const cv::Mat& image) {
    std::vector<std::uint8_t> png;
    // The picture is encoded in memory first, so a failed encode throws before the old file is
    // touched. PNG is lossless, so level 9, the highest, costs time but no picture quality.
    if (!cv::imencode(".png", image, png, {cv::IMWRITE_PNG_COMPRESSION, 9})) {
        throw std::runtime_error(file.string() + ": cannot be encoded");
    }
    writeAtomically(file, png);
}

// One design object feeds the drawing, the model and the page description, so the three agree on
// the layout. Change the design rather than a single output, or the model's texture no longer fits
// the print.
int generate(const fs::path& pagesDir) {
    const HousePageDesign design;
    const auto folder = pagesDir / std::string(HousePageDesign::kName);
    fs::create_directories(folder);
    cv::Mat master;
    // The art is drawn in one grey channel. The conversion repeats that value in blue, green and
    // red, which gives the BGR layout that Preview and the colouring work with.
    cv::cvtColor(HousePageArt::draw(design), master, cv::COLOR_GRAY2BGR);
    writePng(folder / std::string(HousePageDesign::kPrintMasterFile), master);
    GltfWriter::write(HouseModelBuilder::build(design), folder / std::string(HousePageDesign::kModelFile));
    writeJson(folder / "page.json", design.pageDescription().toJson());
    // An ordered object keeps its keys in the order they are added, so "format" stands before
    // "pages" in the file.
    nlohmann::ordered_json index;
    index["format"] = PageDescription::kFormat;
    // The braces make a JSON array with one entry, not a plain string. The index is built afresh
    // here, so page names added to it by hand are lost on the next run.
    index["pages"] = {std::string(HousePageDesign::kName)};
    // Written last, so the index is not replaced until the page's picture, model and description
    // have been written. An exception in an earlier step leaves the old index in place.
    writeJson(pagesDir / "index.json", index);
    std::cout << "wrote " << folder.string() << '\n';
    return 0;
}

// Finds the picture through page.json instead of assuming a file name. readPicture reports failure
// in its result, and that is turned into an exception here so that colour and preview need no
// check of their own.
cv::Mat readMaster(const fs::path& pageDir) {
    const auto page = PageDescription::load(pageDir / "page.json");
    auto master = pagepop::engine::readPicture(page.printMasterPath(), cv::IMREAD_COLOR);
    if (!master.ok()) {
        throw std::runtime_error(master.error);
    }
    return master.image;
}

int colour(const fs::path& pageDir, std::uint64_t seed, const fs::path& out) {
    fs::create_directories(out);
    // The ground truth below is taken from this same coloured picture, so the two files belong
    // together. Write both from one call, not from two colourings.
    const cv::Mat coloured = ColouringSimulator().colour(readMaster(pageDir), seed);
    writePng(out / "coloured.png", coloured);
    writePng(out / "ground_truth.png", ColouringSimulator::groundTruth(coloured));
    std::cout << "wrote " << (out / "coloured.png").string() << " and ground_truth.png\n";
    return 0;
}

int preview(const fs::path& pageDir, std::uint64_t seed, const fs::path& out) {
    // Previews come from the generator's own model, so they show what "generate" would write.
    fs::create_directories(out);
    // The model is the built-in design whatever --page names; the folder supplies just the
    // picture. The two line up when that folder holds the same design.
    const HousePageDesign design;
    const auto model = HouseModelBuilder::build(design);
    const cv::Mat master = readMaster(pageDir);
    const cv::Mat coloured = ColouringSimulator().colour(master, seed);
    // The design is in millimetres and render takes metres: a width of 210 mm becomes 0.21.
    const double w = design.printedWidthMm / 1000, h = design.printedHeightMm / 1000;
    writePng(out / "net.png", pagepop::tools::Preview::net(model, master));
    writePng(out / "model_master.png", pagepop::tools::Preview::render(model, master, w, h));
    writePng(out / "model_coloured.png", pagepop::tools::Preview::render(model, coloured, w, h));
    // 210 degrees is the default turn of 30 plus half a circle, so this picture shows the side
    // hidden in model_coloured.png.
    writePng(out / "model_coloured_back.png", pagepop::tools::Preview::render(model, coloured, w, h, 210));
    writePng(out / "coloured.png", coloured);
    std::cout << "wrote previews to " << out.string() << '\n';
    return 0;
}

const pagepop::engine::Usage& usage() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Help and refusals share this one text; change it together with the options that main
    // accepts.
    static const pagepop::engine::Usage u(
        "pagepop-pagegen",
        "usage:\n"
        "  pagepop-pagegen generate [--out PAGES_DIR]\n"
        "      writes <PAGES_DIR>/house/{print_master.png,house.gltf,page.json} and index.json\n"
        "      (default PAGES_DIR: the source tree's assets/pages)\n"
        "  pagepop-pagegen colour [--page PAGE_DIR] [--seed N] --out DIR\n"
        "      a child's colouring of the page: DIR/coloured.png and DIR/ground_truth.png (512 x 512)\n"
        "  pagepop-pagegen preview [--page PAGE_DIR] [--seed N] --out DIR\n"
        "      net.png (UV triangles over the master) and renders of the model on the page\n");
    return u;
}

// Hands back the exit status, so a caller can print the reason and leave main in one return
// statement.
int refuse(const std::string& what) { return usage().refuse(what); }

}  // namespace

int main(int argc, char** argv) {
    // Asked before the arguments are checked, so a request for help is not refused for a missing
    // command.
    if (pagepop::engine::Usage::asked(argc, argv)) return usage().help();
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return refuse("a command is required");
    const std::string& command = args[0];
    // Cuts the text at '=' so the message names just the option: "--out=x" is reported as "--out".
    // Without '=' find gives npos and substr keeps the whole word. This test comes before the one
    // for unknown commands to give the more useful hint.
    if (command.starts_with("-")) return refuse("unknown option " + command.substr(0, command.find('=')) + " (the command comes first)");
    if (command != "generate" && command != "colour" && command != "preview") return refuse("unknown command " + command);
    // Each command takes its own options, each once, each with a value.
    const std::set<std::string> allowed =
        command == "generate" ? std::set<std::string>{"--out"} : std::set<std::string>{"--page", "--seed", "--out"};
    std::map<std::string, std::string> options;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Options and values are separate words, so "--out=x" is refused here under the name
        // "--out".
        if (!allowed.count(a)) return refuse("unknown option " + a.substr(0, a.find('=')) + " for " + command);
        if (i + 1 >= args.size()) return refuse(a + " needs a value");
        // The value is taken as it stands, even when it starts with a dash. emplace does not
        // overwrite an existing key, and its false result reveals the repeat. The reference a
        // still names the option after i has moved on.
        if (!options.emplace(a, args[++i]).second) return refuse(a + " given twice");
    }
    // Returns a copy, so the result outlives a fallback that was made just for the call.
    auto option = [&](const std::string& name, const std::string& fallback) {
        const auto it = options.find(name);
        return it == options.end() ? fallback : it->second;
    };
    std::uint64_t seed = 1;
    // The count test keeps operator[] below from adding an empty entry for an option that was not
    // given.
    if (options.count("--seed")) {
        const auto parsed = pagepop::engine::parseUnsigned(options["--seed"]);
        if (!parsed) return refuse("bad value for --seed: must be a whole number from 0 to 18446744073709551615");
        seed = *parsed;
    }
    // generate is left out because it has a default folder; the other two commands have none.
    if (command != "generate" && option("--out", "").empty()) return refuse("--out is required");
    try {
        // PAGEPOP_SOURCE_DIR is a macro, so the default folder is fixed when the tool is compiled,
        // not looked up at run time.
        const fs::path defaultPages = fs::path(PAGEPOP_SOURCE_DIR) / "assets" / "pages";
        const fs::path pageDir = option("--page", (defaultPages / std::string(HousePageDesign::kName)).string());
        if (command == "generate") {
            return generate(option("--out", defaultPages.string()));
        }
        if (command == "colour") {
            return colour(pageDir, seed, option("--out", ""));
        }
        // Only preview can reach this line: the command was checked against the three names above,
        // and the other two have returned.
        return preview(pageDir, seed, option("--out", ""));
    } catch (const std::exception& e) {
        std::cerr << "pagepop-pagegen: " << e.what() << '\n';
        return 1;
    }
}
