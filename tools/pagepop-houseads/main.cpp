// Draws the bundled house ads: a 320 x 50 banner and a 1280 x 720 interstitial, both of
// PagePop itself, into a folder (assets/ads by default).
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/core/AtomicFile.hpp"
#include "engine/core/Usage.hpp"

namespace {

const cv::Scalar kYellow{90, 214, 250};  // BGR of the start page's background
const cv::Scalar kInk{60, 40, 30};
// Blue, green, red order, like the other colours here: the large third value makes this one red.
const cv::Scalar kRed{60, 60, 220};
const cv::Scalar kBlue{200, 120, 40};
const cv::Scalar kGreen{90, 170, 60};

// Centres the text on a point. putText starts at the left end of the baseline, so the start moves
// left by half the width and down by half the height: a text of 100 x 20 centred on (190, 25)
// starts at (140, 35). The part below the baseline, returned in base, is not counted.
void text(cv::Mat& m, const std::string& s, cv::Point centre, double scale, int thickness, cv::Scalar colour) {
    int base = 0;
    const cv::Size size = cv::getTextSize(s, cv::FONT_HERSHEY_DUPLEX, scale, thickness, &base);
    cv::putText(m, s, {centre.x - size.width / 2, centre.y + size.height / 2}, cv::FONT_HERSHEY_DUPLEX, scale, colour,
                thickness, cv::LINE_AA);
}

// A crayon: a body, a sharpened tip.
void crayon(cv::Mat& m, cv::Point at, int length, int width, cv::Scalar colour) {
    // `at` is the middle of the blunt end, and the tip adds another `width` to the length. With at
    // (10, 15), length 40 and width 10 the body covers x 10 to 50 and y 10 to 20, and the point is
    // at (60, 15).
    cv::rectangle(m, {at.x, at.y - width / 2}, {at.x + length, at.y + width / 2}, colour, cv::FILLED, cv::LINE_AA);
    const cv::Point tip[] = {{at.x + length, at.y - width / 2}, {at.x + length + width, at.y}, {at.x + length, at.y + width / 2}};
    cv::fillConvexPoly(m, tip, 3, colour, cv::LINE_AA);
    // A dark band across the body, drawn after it so that it stays visible. For the same crayon it
    // runs from x = 18 to 21.
    cv::rectangle(m, {at.x + length / 5, at.y - width / 2}, {at.x + length / 5 + width / 3, at.y + width / 2}, kInk,
                  cv::FILLED);
}

cv::Mat banner() {
    // Mat takes rows before columns, so this is 50 high and 320 wide, while points are given as x,
    // y.
    cv::Mat m(50, 320, CV_8UC3, kYellow);
    crayon(m, {10, 15}, 40, 10, kRed);
    crayon(m, {10, 35}, 40, 10, kBlue);
    text(m, "PagePop: colour it, watch it pop!", {190, 25}, 0.45, 1, kInk);
    // Drawn last, so the frame lies on top of the rest.
    cv::rectangle(m, {0, 0}, {319, 49}, kInk, 2);
    return m;
}

cv::Mat interstitial() {
    cv::Mat m(720, 1280, CV_8UC3, kYellow);
    // The centre lines are at y = 220, 330 and 440. Tips end at x = 120 + 300 + 60 = 480, well
    // left of the house, which begins at 760.
    for (int i = 0; i < 3; ++i) crayon(m, {120, 220 + i * 110}, 300, 60, i == 0 ? kRed : i == 1 ? kBlue : kGreen);
    // A house, as on the bundled page.
    const cv::Point roof[] = {{760, 330}, {960, 170}, {1160, 330}};
    // The roof's lower edge meets the top of the walls at y = 330 and stands out 40 pixels on
    // either side. The door comes after the walls, or they would cover it.
    cv::fillConvexPoly(m, roof, 3, kRed, cv::LINE_AA);
    cv::rectangle(m, {800, 330}, {1120, 560}, kBlue, cv::FILLED);
    cv::rectangle(m, {920, 430}, {1000, 560}, kInk, cv::FILLED);
    text(m, "New pages every week", {640, 90}, 2.0, 3, kInk);
    text(m, "Colour a page, hold it up, and watch it stand up in 3D.", {640, 640}, 1.0, 2, kInk);
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    const pagepop::engine::Usage usage("pagepop-houseads",
                                       "usage: pagepop-houseads [FOLDER]\n"
                                       "Draws the bundled house ads (a 320 x 50 banner and a 1280 x 720 interstitial)\n"
                                       "into FOLDER (default assets/ads), each file replaced in one step.\n");
    // Has to come before the dash check below, which would refuse --help as an unknown option.
    if (pagepop::engine::Usage::asked(argc, argv)) return usage.help();
    if (argc > 2) return usage.refuse("expected at most one folder");
    // A folder whose name really begins with a dash can still be given as ./-name.
    if (argc == 2 && argv[1][0] == '-') return usage.refuse("unknown option " + std::string(argv[1]));
    const std::filesystem::path out = argc > 1 ? argv[1] : "assets/ads";
    std::error_code ec;
    // A folder that already exists is no error. A real failure is kept in ec and thrown inside the
    // try block, so it is reported like the other failures.
    std::filesystem::create_directories(out, ec);
    // The strongest PNG compression; it costs time but no picture quality.
    const std::vector<int> png{cv::IMWRITE_PNG_COMPRESSION, 9};
    try {
        if (ec) throw std::runtime_error("cannot make the folder (" + ec.message() + ")");
        // Both pictures are drawn before the first is written. Each file is replaced by itself, so
        // if the second fails the first is already new.
        for (const auto& [name, picture] : {std::pair{"banner-pagepop.png", banner()}, std::pair{"interstitial-pagepop.png", interstitial()}}) {
            std::vector<std::uint8_t> bytes;
            // Encoding goes to memory first, so a failure here leaves the existing file untouched.
            if (!cv::imencode(".png", picture, bytes, png)) throw std::runtime_error("cannot encode " + std::string(name));
            // In one step, so an interrupted run leaves the old picture.
            pagepop::engine::AtomicFile::write(out / name, bytes,
                                       std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read | std::filesystem::perms::others_read);
        }
    } catch (const std::exception& e) {
        std::cerr << "pagepop-houseads: could not write the house ads to " << out << ": " << e.what() << "\n";
        return 1;
    }
    std::cout << "house ads written to " << out << "\n";
    return 0;
}
