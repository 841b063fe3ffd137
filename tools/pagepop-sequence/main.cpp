// Writes a generated sequence (coloured page on a desk, moving camera) to a video file or a
// folder of PNG frames, with its ground-truth corners, so the tracker can be tried on files.
#include "content/SequenceGenerator.hpp"
#include "content/TrackingScore.hpp"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

using namespace pagepop::platform;
namespace fs = std::filesystem;

namespace {

void usage() {
    std::cerr << "usage: pagepop-sequence [--scenario smooth|blur|hard|enter|empty|panin|whip|tilt|dim] [--seed N] [--frames N]\n"
                 "                        [--size WxH] [--hfov DEG] [--target PAGE.png --width-mm W]\n"
                 "                        --out VIDEO.avi|VIDEO.mp4|FOLDER [--truth TRUTH.txt] [--master MASTER.png]\n"
                 "       pagepop-sequence --compare CORNERS.txt --truth TRUTH.txt\n"
                 "A truth line is the four corners (TL TR BR BL, x y each), then the visible share, the share\n"
                 "under the hand and the picture coverage; 'absent' when the page is not on the desk.\n";
}

std::optional<std::array<cv::Point2d, 4>> parseCorners(std::istringstream& in) {
    std::array<cv::Point2d, 4> c;
    for (auto& p : c)
        if (!(in >> p.x >> p.y)) return std::nullopt;
    return c;
}

int compare(const std::string& cornersFile, const std::string& truthFile) {
    std::ifstream cf(cornersFile), tf(truthFile);
    if (!cf || !tf) {
        std::cerr << "cannot read " << (!cf ? cornersFile : truthFile) << "\n";
        return 1;
    }
    TrackingScore score;
    std::string cl, tl;
    while (std::getline(cf, cl) && std::getline(tf, tl)) {
        PageTruth truth;
        std::istringstream ts(tl);
        if (tl.rfind("absent", 0) != 0) {
            auto c = parseCorners(ts);
            if (!c) {
                std::cerr << "bad truth line: " << tl << "\n";
                return 1;
            }
            truth.corners = *c;
            ts >> truth.visibleShare >> truth.occludedShare >> truth.coverage;
        }
        std::istringstream cs(cl);
        score.add(truth, cl.rfind("lost", 0) == 0 ? std::nullopt : parseCorners(cs));
    }
    std::printf("frames %d, in view %d, tracked %d, median corner error %.3f px, within 5 px %.4f, false positives %d, wrong %d\n",
                score.frames(), score.inViewFrames(), score.trackedFrames(), score.medianError(), score.shareWithin(5),
                score.falsePositives(), score.wrongReports());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    SequenceOptions o;
    std::string out, truthPath, masterPath, target, compareFile;
    double widthMm = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--scenario") {
            const auto s = scenarioFromName(value());
            if (!s) return usage(), 2;
            o.scenario = *s;
        } else if (a == "--seed") o.seed = std::stoull(value());
        else if (a == "--frames") o.frames = std::stoi(value());
        else if (a == "--size") {
            const std::string v = value();
            if (std::sscanf(v.c_str(), "%dx%d", &o.size.width, &o.size.height) != 2) return usage(), 2;
        } else if (a == "--hfov") o.hfovDeg = std::stod(value());
        else if (a == "--target") target = value();
        else if (a == "--width-mm") widthMm = std::stod(value());
        else if (a == "--out") out = value();
        else if (a == "--truth") truthPath = value();
        else if (a == "--master") masterPath = value();
        else if (a == "--compare") compareFile = value();
        else return usage(), 2;
    }
    if (!compareFile.empty()) {
        if (truthPath.empty()) return usage(), 2;
        return compare(compareFile, truthPath);
    }
    if (out.empty()) return usage(), 2;
    if (!target.empty()) {
        GeneratedPage page;
        page.master = cv::imread(target, cv::IMREAD_COLOR);
        if (page.master.empty()) {
            std::cerr << "cannot read " << target << "\n";
            return 1;
        }
        if (widthMm > 0) page.widthMetres = widthMm / 1000.0;
        o.pages.push_back(page);
    }
    // Smaller pictures need less desk resolution.
    o.pixelsPerMetre = std::clamp(4000.0 * o.size.width / 1280.0, 1000.0, 4000.0);
    try {
        SequenceGenerator gen(o);
        if (!masterPath.empty() && !cv::imwrite(masterPath, gen.master())) {
            std::cerr << "cannot write " << masterPath << "\n";
            return 1;
        }
        const std::string ext = fs::path(out).extension().string();
        const bool video = ext == ".avi" || ext == ".mp4" || ext == ".mkv";
        cv::VideoWriter writer;
        if (video) {
            const int fourcc = ext == ".mp4" ? cv::VideoWriter::fourcc('m', 'p', '4', 'v') : cv::VideoWriter::fourcc('M', 'J', 'P', 'G');
            if (!writer.open(out, cv::CAP_FFMPEG, fourcc, o.fps, o.size) && !writer.open(out, fourcc, o.fps, o.size)) {
                std::cerr << "cannot open video writer for " << out << "\n";
                return 1;
            }
            if (ext == ".avi") writer.set(cv::VIDEOWRITER_PROP_QUALITY, 95);
        } else {
            fs::create_directories(out);
        }
        std::ofstream truth;
        if (!truthPath.empty()) truth.open(truthPath);
        cv::Mat frame;
        for (int i = 0; i < o.frames; ++i) {
            const FrameTruth ft = gen.render(i, frame);
            if (video) {
                writer.write(frame);
            } else {
                char name[32];
                std::snprintf(name, sizeof name, "%04d.png", i);
                if (!cv::imwrite((fs::path(out) / name).string(), frame)) {
                    std::cerr << "cannot write frame " << i << "\n";
                    return 1;
                }
            }
            if (truth.is_open()) {
                const PageTruth& p = ft.pages.front();
                if (o.scenario == Scenario::Empty) {
                    truth << "absent\n";
                } else {
                    char line[256];
                    std::snprintf(line, sizeof line, "%.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.4f %.4f %.4f\n", p.corners[0].x, p.corners[0].y,
                                  p.corners[1].x, p.corners[1].y, p.corners[2].x, p.corners[2].y, p.corners[3].x, p.corners[3].y,
                                  p.visibleShare, p.occludedShare, p.coverage);
                    truth << line;
                }
            }
            std::fprintf(stderr, "\rframe %d/%d", i + 1, o.frames);
        }
        const CameraIntrinsics k = gen.intrinsics();
        std::fprintf(stderr, "\n");
        std::printf("wrote %d frames of %dx%d to %s; intrinsics %.4f,%.4f,%.4f,%.4f (hfov %.1f)\n", o.frames, o.size.width, o.size.height,
                    out.c_str(), k.fx, k.fy, k.cx, k.cy, o.hfovDeg);
    } catch (const std::exception& e) {
        std::cerr << "pagepop-sequence: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
