// pagepop-pagegen: makes the bundled colouring pages and their models, and coloured
// versions of them for demos and tracker tests.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Preview.hpp"
#include "content/ColouringSimulator.hpp"
#include "platform/camera/PageDescription.hpp"
#include "content/pagegen/GltfWriter.hpp"
#include "content/pagegen/HouseModelBuilder.hpp"
#include "content/pagegen/HousePageArt.hpp"
#include "content/pagegen/HousePageDesign.hpp"

namespace fs = std::filesystem;
using namespace pagepop::platform;

namespace {

void writeJson(const fs::path& file, const nlohmann::ordered_json& j) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << j.dump(2) << '\n';
    if (!out) {
        throw std::runtime_error(file.string() + ": cannot be written");
    }
}

void writePng(const fs::path& file, const cv::Mat& image) {
    if (!cv::imwrite(file.string(), image, {cv::IMWRITE_PNG_COMPRESSION, 9})) {
        throw std::runtime_error(file.string() + ": cannot be written");
    }
}

int generate(const fs::path& pagesDir) {
    const HousePageDesign design;
    const auto folder = pagesDir / std::string(HousePageDesign::kName);
    fs::create_directories(folder);
    cv::Mat master;
    cv::cvtColor(HousePageArt::draw(design), master, cv::COLOR_GRAY2BGR);
    writePng(folder / std::string(HousePageDesign::kPrintMasterFile), master);
    GltfWriter::write(HouseModelBuilder::build(design), folder / std::string(HousePageDesign::kModelFile));
    writeJson(folder / "page.json", design.pageDescription().toJson());
    nlohmann::ordered_json index;
    index["format"] = PageDescription::kFormat;
    index["pages"] = {std::string(HousePageDesign::kName)};
    writeJson(pagesDir / "index.json", index);
    std::cout << "wrote " << folder.string() << '\n';
    return 0;
}

cv::Mat readMaster(const fs::path& pageDir) {
    const auto page = PageDescription::load(pageDir / "page.json");
    cv::Mat master = cv::imread(page.printMasterPath().string(), cv::IMREAD_COLOR);
    if (master.empty()) {
        throw std::runtime_error(page.printMasterPath().string() + ": cannot be read");
    }
    return master;
}

int colour(const fs::path& pageDir, std::uint64_t seed, const fs::path& out) {
    fs::create_directories(out);
    const cv::Mat coloured = ColouringSimulator().colour(readMaster(pageDir), seed);
    writePng(out / "coloured.png", coloured);
    writePng(out / "ground_truth.png", ColouringSimulator::groundTruth(coloured));
    std::cout << "wrote " << (out / "coloured.png").string() << " and ground_truth.png\n";
    return 0;
}

int preview(const fs::path& pageDir, std::uint64_t seed, const fs::path& out) {
    // Previews come from the generator's own model, so they show what "generate" would write.
    fs::create_directories(out);
    const HousePageDesign design;
    const auto model = HouseModelBuilder::build(design);
    const cv::Mat master = readMaster(pageDir);
    const cv::Mat coloured = ColouringSimulator().colour(master, seed);
    const double w = design.printedWidthMm / 1000, h = design.printedHeightMm / 1000;
    writePng(out / "net.png", pagepop::tools::Preview::net(model, master));
    writePng(out / "model_master.png", pagepop::tools::Preview::render(model, master, w, h));
    writePng(out / "model_coloured.png", pagepop::tools::Preview::render(model, coloured, w, h));
    writePng(out / "model_coloured_back.png", pagepop::tools::Preview::render(model, coloured, w, h, 210));
    writePng(out / "coloured.png", coloured);
    std::cout << "wrote previews to " << out.string() << '\n';
    return 0;
}

void usage() {
    std::cerr << "usage:\n"
                 "  pagepop-pagegen generate [--out PAGES_DIR]\n"
                 "      writes <PAGES_DIR>/house/{print_master.png,house.gltf,page.json} and index.json\n"
                 "      (default PAGES_DIR: the source tree's assets/pages)\n"
                 "  pagepop-pagegen colour [--page PAGE_DIR] [--seed N] --out DIR\n"
                 "      a child's colouring of the page: DIR/coloured.png and DIR/ground_truth.png (512 x 512)\n"
                 "  pagepop-pagegen preview [--page PAGE_DIR] [--seed N] --out DIR\n"
                 "      net.png (UV triangles over the master) and renders of the model on the page\n";
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        usage();
        return 2;
    }
    auto option = [&](const std::string& name, const std::string& fallback) {
        for (std::size_t i = 1; i + 1 < args.size(); ++i) {
            if (args[i] == name) {
                return args[i + 1];
            }
        }
        return fallback;
    };
    try {
        const fs::path defaultPages = fs::path(PAGEPOP_SOURCE_DIR) / "assets" / "pages";
        const fs::path pageDir = option("--page", (defaultPages / std::string(HousePageDesign::kName)).string());
        const auto seed = static_cast<std::uint64_t>(std::stoull(option("--seed", "1")));
        if (args[0] == "generate") {
            return generate(option("--out", defaultPages.string()));
        }
        if ((args[0] == "colour" || args[0] == "preview") && option("--out", "").empty()) {
            usage();
            return 2;
        }
        if (args[0] == "colour") {
            return colour(pageDir, seed, option("--out", ""));
        }
        if (args[0] == "preview") {
            return preview(pageDir, seed, option("--out", ""));
        }
        usage();
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "pagepop-pagegen: " << e.what() << '\n';
        return 1;
    }
}
