// Writes a generated sequence (coloured page on a desk, moving camera) to a video file or a
// folder of PNG frames, with its ground-truth corners, so the tracker can be tried on files.
#include "engine/core/AtomicFile.hpp"
#include "engine/core/NumberText.hpp"
#include "engine/core/ProgressLine.hpp"
#include "engine/core/Usage.hpp"
#include "engine/render/PictureDecode.hpp"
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
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

using namespace pagepop::platform;
namespace fs = std::filesystem;

// Octal 0644. Used for the master picture and the truth file; video and PNG frames are written
// through OpenCV and do not take this mode.
constexpr fs::perms kReadableByAll = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;

namespace {

// Built on the first call, so namedScenarioList runs then and not during static initialisation.
// The scenario names in the help come from that list, which keeps them in step with what main
// accepts.
const pagepop::engine::Usage& usage() {
    static const pagepop::engine::Usage u(
        "pagepop-sequence",
        "usage: pagepop-sequence [--scenario " + namedScenarioList("|", "|") + "] [--desk cluttered|calm]\n"
        "                        [--seed N] [--frames N]\n"
        "                        [--size WxH] [--hfov DEG] [--target PAGE.png --width-mm W]\n"
        "                        --out VIDEO.avi|VIDEO.mp4|FOLDER [--truth TRUTH.txt] [--master MASTER.png]\n"
        "       pagepop-sequence --compare CORNERS.txt --truth TRUTH.txt\n"
        "A truth line is the four corners (TL TR BR BL, x y each), then the visible share, the share\n"
        "under the hand and the picture coverage; 'absent' when the page is not on the desk.\n");
    return u;
}

// Reads eight numbers as four x y pairs and gives nothing if one is missing or malformed. The
// stream is left just behind the eighth number, so compare can go on to read the shares from the
// same truth line.
std::optional<std::array<cv::Point2d, 4>> parseCorners(std::istringstream& in) {
    std::array<cv::Point2d, 4> c;
    for (auto& p : c)
        if (!(in >> p.x >> p.y)) return std::nullopt;
    return c;
}

// Scores a tracker's output against the truth, line n of one file against line n of the other.
// There are no frame numbers in the files, so both must start at the same frame, and the scoring
// ends with the shorter one.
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
        // rfind with position 0 looks only at the start of the line, so this is a prefix test. For
        // an absent page the truth stays as constructed, with no corners filled in.
        if (tl.rfind("absent", 0) != 0) {
            auto c = parseCorners(ts);
            if (!c) {
                std::cerr << "bad truth line: " << tl << "\n";
                return 1;
            }
            truth.corners = *c;
            // The order must match the one main writes: visible share, share under the hand,
            // coverage.
            ts >> truth.visibleShare >> truth.occludedShare >> truth.coverage;
        }
        std::istringstream cs(cl);
        // A line that starts with "lost" counts as no report, and so does one without eight
        // readable numbers. A truth line with bad corners, by contrast, ends the run, as there is
        // nothing to score against.
        score.add(truth, cl.rfind("lost", 0) == 0 ? std::nullopt : parseCorners(cs));
    }
    std::printf("frames %d, in view %d, tracked %d, median corner error %.3f px, within 5 px %.4f, false positives %d, wrong %d\n",
                score.frames(), score.inViewFrames(), score.trackedFrames(), score.medianError(), score.shareWithin(5),
                score.falsePositives(), score.wrongReports());
    return 0;
}

// A bad command line: the option named, exit 2.
int refuse(const std::string& what) { return usage().refuse(what); }

// Turns "640x360" into a size, or gives nothing when the 'x' is missing or a side is outside 16 to
// 8192. Without the npos test a plain "640" would pass as 640 by 640, since npos + 1 wraps to 0.
std::optional<cv::Size> parseSize(const std::string& text) {
    const auto x = text.find('x');
    if (x == std::string::npos) return std::nullopt;
    const auto w = pagepop::engine::parseWholeNumber(std::string_view(text).substr(0, x), 16, 8192);
    const auto h = pagepop::engine::parseWholeNumber(std::string_view(text).substr(x + 1), 16, 8192);
    if (!w || !h) return std::nullopt;
    return cv::Size(static_cast<int>(*w), static_cast<int>(*h));
}

// The folder a file is to be written in must be there; say so before any work is done.
bool folderExists(const std::string& file) {
    // A bare name such as "truth.txt" has an empty parent path. Made absolute first, in /work it
    // becomes /work/truth.txt, and the parent is /work.
    const fs::path parent = fs::absolute(file).parent_path();
    std::error_code ec;
    // The error_code form answers false for a path that cannot be examined instead of throwing,
    // which matters because main calls this outside its try block.
    return fs::is_directory(parent, ec);
}

}  // namespace

// Reads the options, then either scores two files or renders frames. When rendering, each pass
// makes one picture and its truth together, so line n of the truth file belongs to frame n of the
// output.
int main(int argc, char** argv) {
    if (pagepop::engine::Usage::asked(argc, argv)) return usage().help();
    SequenceOptions o;
    std::string out, truthPath, masterPath, target, compareFile;
    // Zero stands for "not given", which works because the option itself accepts only widths above
    // 0.
    double widthMm = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // The chain below relies on this list: its last else takes whatever is left as --compare.
        // A new option needs an entry here and its own branch there, or its value ends up in
        // compareFile.
        if (a != "--scenario" && a != "--desk" && a != "--seed" && a != "--frames" && a != "--size" && a != "--hfov" && a != "--target" &&
            a != "--width-mm" && a != "--out" && a != "--truth" && a != "--master" && a != "--compare")
            return refuse("unknown option " + a.substr(0, a.find('=')));
        if (i + 1 >= argc) return refuse(a + " needs a value");
        // The next word is taken as the value even if it starts with a dash. An option given twice
        // keeps its last value.
        const std::string v = argv[++i];
        if (a == "--scenario") {
            // Kept in a variable so that begin and end below belong to the same list.
            const auto named = namedScenarios();
            const auto s = scenarioFromName(v);
            // Knowing the name is not enough: the scenario must also be in the published list, so
            // one that scenarioFromName knows but the list omits is refused.
            if (!s || std::find(named.begin(), named.end(), *s) == named.end())
                return refuse("bad value for --scenario: must be " + namedScenarioList());
            o.scenario = *s;
        } else if (a == "--desk") {
            if (v != "cluttered" && v != "calm") return refuse("bad value for --desk: must be cluttered or calm");
            o.desk = v == "calm" ? DeskStyle::Calm : DeskStyle::Cluttered;
        } else if (a == "--seed") {
            const auto seed = pagepop::engine::parseUnsigned(v);
            if (!seed) return refuse("bad value for --seed: must be a whole number from 0 to 18446744073709551615");
            o.seed = *seed;
        } else if (a == "--frames") {
            // At least one frame is required, and the upper limit fits an int, so the cast below
            // loses nothing.
            const auto frames = pagepop::engine::parseWholeNumber(v, 1, 1'000'000);
            if (!frames) return refuse("bad value for --frames: must be a whole number from 1 to 1000000");
            o.frames = static_cast<int>(*frames);
        } else if (a == "--size") {
            const auto size = parseSize(v);
            if (!size) return refuse("bad value for --size: must be WxH, each from 16 to 8192");
            // The size also sets the desk resolution after the loop, once all options are read. A
            // width of 640 gives 4000 * 640 / 1280 = 2000 pixels per metre; 320 or less gives
            // 1000, and 1280 or more gives 4000.
            o.size = *size;
        } else if (a == "--hfov") {
            const auto hfov = pagepop::engine::parseNumber(v);
            // Both ends are excluded because a pinhole camera has no usable focal length at 0 or
            // 180 degrees. The negated range also refuses NaN.
            if (!hfov || !(*hfov > 0 && *hfov < 180)) return refuse("bad value for --hfov: must be a number of degrees between 0 and 180");
            o.hfovDeg = *hfov;
        } else if (a == "--width-mm") {
            const auto w = pagepop::engine::parseNumber(v);
            if (!w || !(*w > 0 && *w <= 10000)) return refuse("bad value for --width-mm: must be a number above 0 and at most 10000");
            widthMm = *w;
        } else if (a == "--target") target = v;
        else if (a == "--out") out = v;
        else if (a == "--truth") truthPath = v;
        else if (a == "--master") masterPath = v;
        else compareFile = v;
    }
    // Comparing comes before the check for --out because it writes no file. Rendering options
    // given with it are still checked for valid values but have no further effect.
    if (!compareFile.empty()) {
        if (truthPath.empty()) return refuse("--compare needs --truth");
        return compare(compareFile, truthPath);
    }
    if (out.empty()) return refuse("--out is required");
    for (const std::string* file : {&truthPath, &masterPath})
        if (!file->empty() && !folderExists(*file)) return refuse("the folder of " + *file + " does not exist");
    // Without --target the options keep the pages they were constructed with. --width-mm has an
    // effect only inside this block.
    if (!target.empty()) {
        GeneratedPage page;
        auto picture = pagepop::engine::readPicture(target, cv::IMREAD_COLOR);
        if (!picture.ok()) {
            std::cerr << "pagepop-sequence: cannot read " << picture.error << "\n";
            return 1;
        }
        page.master = picture.image;
        // Millimetres to metres, so 210 becomes 0.21. When no width was given, the default of
        // GeneratedPage stands.
        if (widthMm > 0) page.widthMetres = widthMm / 1000.0;
        o.pages.push_back(page);
    }
    // Smaller pictures need less desk resolution.
    o.pixelsPerMetre = std::clamp(4000.0 * o.size.width / 1280.0, 1000.0, 4000.0);
    try {
        SequenceGenerator gen(o);
        if (!masterPath.empty()) {
            std::vector<std::uint8_t> png;
            // The extension selects the picture format, with PNG for a name that has none.
            // Encoding goes to memory, so a failed encode leaves an existing file alone.
            const std::string ext = fs::path(masterPath).extension().string();
            if (!cv::imencode(ext.empty() ? ".png" : ext, gen.master(), png)) {
                std::cerr << "pagepop-sequence: cannot encode " << masterPath << "\n";
                return 1;
            }
            pagepop::engine::AtomicFile::write(masterPath, png, kReadableByAll);
        }
        const std::string ext = fs::path(out).extension().string();
        // The extension alone decides between a video and a folder of PNG frames. The match is
        // exact and in lower case, so other names are taken as folders.
        const bool video = ext == ".avi" || ext == ".mp4" || ext == ".mkv";
        cv::VideoWriter writer;
        if (video) {
            const int fourcc = ext == ".mp4" ? cv::VideoWriter::fourcc('m', 'p', '4', 'v') : cv::VideoWriter::fourcc('M', 'J', 'P', 'G');
            // FFmpeg is tried first; if it cannot open the file, OpenCV may choose another
            // backend. The second call runs only after the first has failed.
            if (!writer.open(out, cv::CAP_FFMPEG, fourcc, o.fps, o.size) && !writer.open(out, fourcc, o.fps, o.size)) {
                std::cerr << "cannot open video writer for " << out << "\n";
                return 1;
            }
            // Set after opening, because the property belongs to the open encoder. It asks for
            // high quality so that Motion JPEG blurs the picture less.
            if (ext == ".avi") writer.set(cv::VIDEOWRITER_PROP_QUALITY, 95);
        } else {
            fs::create_directories(out);
        }
        // Written whole at the end: a kill leaves the old file, never a torn one.
        std::ostringstream truth;
        cv::Mat frame;
        pagepop::engine::ProgressLine progress;
        // Frames count from 0 in render and in the file names, while the progress line shows them
        // from 1.
        for (int i = 0; i < o.frames; ++i) {
            const FrameTruth ft = gen.render(i, frame);
            if (video) {
                writer.write(frame);
            } else {
                char name[32];
                // Zero padding makes the names sort in frame order: 0007.png comes before
                // 0010.png. The width is a minimum, so frame 10000 gets five digits. pagepop-track
                // reads this pattern as images:DIR/%04d.png.
                std::snprintf(name, sizeof name, "%04d.png", i);
                if (!cv::imwrite((fs::path(out) / name).string(), frame)) {
                    std::cerr << "cannot write frame " << i << "\n";
                    return 1;
                }
            }
            if (!truthPath.empty()) {
                // The truth file has room for one page per frame, so it describes the first page
                // only.
                const PageTruth& p = ft.pages.front();
                if (o.scenario == Scenario::Empty) {
                    truth << "absent\n";
                } else {
                    char line[256];
                    // compare reads these eleven numbers back in this order: four corners, then
                    // the three shares. Pixels get three decimals and shares four. snprintf cuts a
                    // line that is too long rather than writing past the buffer.
                    std::snprintf(line, sizeof line, "%.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.4f %.4f %.4f\n", p.corners[0].x, p.corners[0].y,
                                  p.corners[1].x, p.corners[1].y, p.corners[2].x, p.corners[2].y, p.corners[3].x, p.corners[3].y,
                                  p.visibleShare, p.occludedShare, p.coverage);
                    truth << line;
                }
            }
            progress.show(i + 1, o.frames, "frame " + std::to_string(i + 1) + "/" + std::to_string(o.frames));
        }
        // Reached only when all frames were written; an early return above leaves an older truth
        // file as it was.
        if (!truthPath.empty()) pagepop::engine::AtomicFile::write(truthPath, truth.str(), kReadableByAll);
        const CameraIntrinsics k = gen.intrinsics();
        // Ends the progress display before the summary goes out, so the two do not run together.
        progress.end();
        // The intrinsics are printed as fx,fy,cx,cy with commas, the form pagepop-track takes for
        // --intrinsics.
        std::printf("wrote %d frames of %dx%d to %s; intrinsics %.4f,%.4f,%.4f,%.4f (hfov %.1f)\n", o.frames, o.size.width, o.size.height,
                    out.c_str(), k.fx, k.fy, k.cx, k.cy, o.hfovDeg);
    } catch (const std::exception& e) {
        std::cerr << "pagepop-sequence: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
