// The pages that ship in assets/pages: complete, consistent, and what the generator makes.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "GltfReadback.hpp"
#include "platform/camera/PageCatalogue.hpp"
#include "content/pagegen/GltfWriter.hpp"
#include "content/pagegen/HouseModelBuilder.hpp"
#include "content/pagegen/HousePageArt.hpp"
#include "content/pagegen/HousePageDesign.hpp"

namespace fs = std::filesystem;
using namespace pagepop::platform;
using pagepop::testing::GltfReadback;

namespace {

// The source-tree path is compiled in, so the tests read the checked-in pages whatever directory
// they are run from.
const fs::path kPages = fs::path(PAGEPOP_SOURCE_DIR) / "assets" / "pages";
constexpr const char* kRegenerate = "regenerate with: build/bin/pagepop-pagegen generate";

// A file that can't be opened gives an empty stream, on which parse throws, so a missing file
// fails the calling test instead of comparing as an empty document.
nlohmann::json readJson(const fs::path& file) {
    std::ifstream in(file);
    return nlohmann::json::parse(in);
}

}  // namespace

TEST(BundledPages, EveryPageIsCompleteAndConsistent) {
    const auto catalogue = PageCatalogue::load(kPages);
    // Without this, a catalogue that found no pages would skip the loop and pass.
    ASSERT_FALSE(catalogue.pages().empty());
    for (const auto& page : catalogue.pages()) {
        SCOPED_TRACE(page.name);
        // IMREAD_UNCHANGED keeps the depth stored in the file. The default flags convert to 8
        // bits, and the depth check below would then pass for a 16-bit master.
        const cv::Mat master = cv::imread(page.printMasterPath().string(), cv::IMREAD_UNCHANGED);
        ASSERT_FALSE(master.empty()) << page.printMasterPath();
        EXPECT_EQ(master.depth(), CV_8U);
        EXPECT_LT(fs::file_size(page.printMasterPath()), 1024U * 1024U) << "print master too large for the repository";
        // The pixels and the printed size describe the same rectangle.
        EXPECT_NEAR(static_cast<double>(master.rows) / master.cols, page.printedHeightMm / page.printedWidthMm, 0.005);

        const auto model = GltfReadback::read(page.modelPath());
        // A model without images yields an empty array and passes. Each URI is resolved against
        // the model's own folder, as glTF prescribes for relative URIs.
        for (const auto& image : model.doc.value("images", nlohmann::json::array())) {
            EXPECT_TRUE(fs::exists(page.modelPath().parent_path() / image.at("uri").get<std::string>())) << image;
        }
        for (const auto& name : page.dontColor) {
            EXPECT_NE(std::find(model.nodeNames.begin(), model.nodeNames.end(), name), model.nodeNames.end())
                << "dontColor names a node the model lacks: " << name;
        }

        // Placed on the page, the model stands on it (lowest point at y = 0) and stays within its edges.
        const double turn = page.model.rotation[1] * std::numbers::pi / 180;
        // Starts at infinity, so a model without any vertices also fails the floor check after the
        // loops.
        double lowest = INFINITY;
        for (const auto& prim : model.primitives) {
            for (const auto& p : prim.positions) {
                // glTF's +z is toward the page's bottom edge, the page's -z.
                const double x = page.model.scale * (std::cos(turn) * p[0] + std::sin(turn) * p[2]) + page.model.position[0];
                // With no turn, a vertex at (1, 0, 2) lands at x = 1, z = -2 before scale and
                // offset; with a turn of 90 degrees it lands at x = 2, z = 1. Only the rotation
                // about y is applied here.
                const double z = page.model.scale * (std::sin(turn) * p[0] - std::cos(turn) * p[2]) + page.model.position[2];
                const double y = page.model.scale * p[1] + page.model.position[1];
                lowest = std::min(lowest, y);
                // The page is centred on the origin, and dividing millimetres by 2000 gives half
                // the side in metres: a width of 210 mm allows x from -0.105 to 0.105.
                EXPECT_LE(std::abs(x), page.printedWidthMm / 2000) << prim.node;
                EXPECT_LE(std::abs(z), page.printedHeightMm / 2000) << prim.node;
            }
            for (const auto& uv : prim.uvs) {
                ASSERT_TRUE(uv[0] >= 0 && uv[0] <= 1 && uv[1] >= 0 && uv[1] <= 1) << prim.node << " uv " << uv;
            }
        }
        // Taken over all primitives together, so parts may float above the page as long as one
        // touches it.
        EXPECT_NEAR(lowest, 0.0, 1e-6);
    }
}

TEST(BundledPages, DetailSpreadsOverTheWholePage) {
    // A tracker needs corners everywhere, not just in the busy middle: each twelfth of the
    // page holds a fair share of the strongest ORB corners.
    const auto catalogue = PageCatalogue::load(kPages);
    for (const auto& page : catalogue.pages()) {
        const cv::Mat master = cv::imread(page.printMasterPath().string(), cv::IMREAD_GRAYSCALE);
        ASSERT_FALSE(master.empty());
        std::vector<cv::KeyPoint> corners;
        cv::ORB::create(2000)->detect(master, corners);
        // Enough corners must be found before their spread means anything; it also keeps the share
        // asked of each cell at 30 or more.
        ASSERT_GT(corners.size(), 1500U) << page.name;
        int cells[4][3] = {};
        for (const auto& k : corners) {
            // Truncation picks the cell: in a master 1000 rows high, y = 260 gives 1.04 and so row
            // 1. The min calls keep a corner at the far edge inside the array.
            cells[std::min(3, static_cast<int>(k.pt.y * 4 / master.rows))][std::min(2, static_cast<int>(k.pt.x * 3 / master.cols))]++;
        }
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 3; ++c) {
                // With 2000 corners each cell needs 40, about a quarter of the 166 an even spread
                // would give.
                EXPECT_GE(cells[r][c], static_cast<int>(corners.size() / 50)) << page.name << " cell row " << r << " column " << c;
            }
        }
    }
}

TEST(BundledPages, HousePageIsWhatTheGeneratorMakes) {
    const HousePageDesign design;
    const fs::path folder = kPages / std::string(HousePageDesign::kName);

    const cv::Mat shipped = cv::imread((folder / std::string(HousePageDesign::kPrintMasterFile)).string(), cv::IMREAD_GRAYSCALE);
    const cv::Mat drawn = HousePageArt::draw(design);
    // Must stop the test here, because comparing matrices of different sizes throws. A master that
    // can't be read is an empty matrix and also ends here, with the hint to regenerate.
    ASSERT_EQ(shipped.size(), drawn.size()) << kRegenerate;
    EXPECT_EQ(cv::countNonZero(shipped != drawn), 0) << kRegenerate;

    // Dumping and parsing again puts the generated numbers through the same text form as those
    // read from disk, so only real differences count.
    const auto model = nlohmann::json::parse(GltfWriter::toJson(HouseModelBuilder::build(design)).dump());
    // Compared as JSON, not text; printed only by name, the model's buffer is long.
    EXPECT_TRUE(readJson(folder / std::string(HousePageDesign::kModelFile)) == model) << "house.gltf is stale; " << kRegenerate;
    EXPECT_TRUE(readJson(folder / "page.json") == nlohmann::json::parse(design.pageDescription().toJson().dump()))
        << "page.json is stale; " << kRegenerate;
}

TEST(BundledPages, AccessorBoundsMatchTheirData) {
    // Loaders use POSITION's min and max for bounds; stale ones misplace the model's box.
    const auto model = GltfReadback::read(kPages / "house" / "house.gltf");
    const auto& doc = model.doc;
    for (const auto& mesh : doc.at("meshes")) {
        const auto& prim = mesh.at("primitives").at(0);
        const auto& accessor = doc.at("accessors").at(prim.at("attributes").at("POSITION").get<std::size_t>());
        ASSERT_TRUE(accessor.contains("min") && accessor.contains("max")) << mesh.at("name");
        // Looks up a node by the mesh's name, so each mesh must share its name with the node that
        // carries it; primitive() throws otherwise.
        const auto& read = model.primitive(mesh.at("name"));
        cv::Vec3d lo(INFINITY, INFINITY, INFINITY), hi(-INFINITY, -INFINITY, -INFINITY);
        // Accessor bounds describe the stored values, before any node transform, hence local and
        // not positions.
        for (const auto& p : read.local) {
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], p[k]);
                hi[k] = std::max(hi[k], p[k]);
            }
        }
        for (int k = 0; k < 3; ++k) {
            // Allows only a few units in the last place, so bounds must carry the data's full
            // float precision: a stored 0.1F reads back as 0.10000000149, and a bound written as
            // 0.1 would fail.
            EXPECT_DOUBLE_EQ(accessor["min"][k].get<double>(), lo[k]) << mesh.at("name") << " axis " << k;
            EXPECT_DOUBLE_EQ(accessor["max"][k].get<double>(), hi[k]) << mesh.at("name") << " axis " << k;
        }
    }
}
