// Tracks one printed page through a video, an image sequence, a webcam or a generated
// sequence and writes its corners per frame, for evaluation and for content authors.
#include "engine/core/AtomicFile.hpp"
#include "engine/core/NumberText.hpp"
#include "engine/core/ProgressLine.hpp"
#include "engine/core/Usage.hpp"
#include "engine/render/PictureDecode.hpp"

#include <opencv2/imgcodecs.hpp>
#include "content/GeneratedSequenceSource.hpp"
#include "platform/camera/FrameSourceSpec.hpp"
#include "platform/tracker/ImageTargetDatabase.hpp"
#include "platform/tracker/PlanarTracker.hpp"

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>
#include <fstream>
#include <iostream>
#include <string>

using namespace pagepop::platform;

namespace {

// The text is built on the first call and then reused for help and refusals. The output format it
// describes is the one track writes, so change both together.
const pagepop::engine::Usage& usage() {
    static const pagepop::engine::Usage u(
        "pagepop-track",
        "usage: pagepop-track --target PAGE.png --width-mm W --source SOURCE [--hfov DEG | --intrinsics fx,fy,cx,cy]\n"
        "                     --out CORNERS.txt\n"
        "SOURCE: webcam:0 | video:FILE | images:DIR/%04d.png | images:DIR | generated:seed=1,frames=300\n"
        "Each output line is the page's corners in picture pixels (origin top-left, y down) in the order\n"
        "top-left, top-right, bottom-right, bottom-left as 'x y x y x y x y', or 'lost'.\n"
        "Without --hfov or --intrinsics the source's own intrinsics are used, else a 60 degree field of view.\n");
    return u;
}

int refuse(const std::string& what) { return usage().refuse(what); }

// Expects arguments already checked by main: a width above 0, and intrinsics text that is either
// empty or known to parse. Reads one frame ahead, settles the camera, then tracks frame by frame
// while collecting the result in memory.
int track(const std::string& target, double widthMm, const std::string& source, double hfov,
          const std::string& intrinsicsText, const std::string& out) {
    ImageTargetDatabase db;
    // Decoded within the picture budget before the tracker sees it.
    auto master = pagepop::engine::readPicture(target, cv::IMREAD_COLOR);
    if (!master.ok()) {
        std::cerr << "pagepop-track: cannot read print master " << master.error << "\n";
        return 1;
    }
    // The width goes in as millimetres, unlike the preview and sample tools, which hand on metres.
    db.add("page", master.image, widthMm);
    std::string error;
    auto src = openFrameSource(source, &error);
    if (!src) {
        std::cerr << "pagepop-track: " << error << "\n";
        return 1;
    }
    Frame frame;
    // The first frame is read before the tracker exists, because the intrinsics below need the
    // picture's size. A source that ends at once without a failure gets its own message.
    if (!src->read(frame)) {
        const std::string why = src->failure();
        std::cerr << "pagepop-track: " << (why.empty() ? src->describe() + " gives no pictures" : why) << "\n";
        return 1;
    }
    CameraIntrinsics k;
    // What the user gave comes first, then the source's own intrinsics, then a guess. The parse
    // result is dereferenced without a test because main has already parsed the same text.
    if (!intrinsicsText.empty()) {
        k = *CameraIntrinsics::parse(intrinsicsText, frame.bgr.cols, frame.bgr.rows);
    } else if (hfov > 0) {
        k = CameraIntrinsics::fromHorizontalFov(hfov, frame.bgr.cols, frame.bgr.rows);
    } else if (const auto own = src->intrinsics()) {
        k = *own;
    } else {
        // The last resort, the 60 degrees the help promises. It is an assumption about the camera,
        // so for accurate work pass the real values.
        k = CameraIntrinsics::fromHorizontalFov(60, frame.bgr.cols, frame.bgr.rows);
    }

    PlanarTracker tracker(db, k);
    long frames = 0, tracked = 0;
    double totalMs = 0;
    // Used for the progress display alone; the loop ends when read returns false. A count of 0 or
    // less is shown as an unknown length.
    const std::int64_t count = src->frameCount();
    // The corners are written whole at the end, so a kill leaves the old file, never a torn one.
    std::string corners;
    pagepop::engine::ProgressLine progress;
    // The test stands at the end because the first frame was read above. A plain while loop would
    // skip that frame and shift the output by one line.
    do {
        // Only the tracker's own work is timed, not the reading of frames. The steady clock does
        // not jump when the system time is changed.
        const auto t0 = std::chrono::steady_clock::now();
        const auto obs = tracker.process(frame.bgr, frame.timestamp);
        totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        ++frames;
        if (obs.empty()) {
            // A frame without a result still gets a line, so line n stays frame n.
            // pagepop-sequence --compare depends on this.
            corners += "lost\n";
        } else {
            ++tracked;
            char line[256];
            // The database holds a single page, so the first observation is the one to report.
            const auto& c = obs.front().corners;
            std::snprintf(line, sizeof line, "%.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f\n", c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y, c[3].x, c[3].y);
            corners += line;
        }
        // Shows every tenth frame and the last one: with 25 frames that is 10, 20 and 25. For a
        // source of unknown length only the tens appear, as frames is at least 1 and never equals
        // a count of 0 or less.
        if (frames % 10 == 0 || frames == count) {
            const std::string of = count > 0 ? "/" + std::to_string(count) : "";
            progress.show(frames, count, "frame " + std::to_string(frames) + of + ", tracked " + std::to_string(tracked));
        }
    } while (src->read(frame));
    progress.end();
    // read returns false both at the normal end and on a fault; failure() tells them apart. After
    // a fault the function returns before writing, so a partial result does not replace an older
    // file.
    if (const std::string why = src->failure(); !why.empty()) {
        std::cerr << "pagepop-track: stopped after " << frames << " frames: " << why << "\n";
        return 1;
    }
    pagepop::engine::AtomicFile::write(out, corners,
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_read | std::filesystem::perms::others_read);
    // Division by zero cannot happen, as the first frame was read before the loop. 150 tracked of
    // 200 frames prints as 75.0%.
    std::printf("frames %ld, tracked %.1f%%, mean %.2f ms per frame\n", frames, 100.0 * tracked / frames, totalMs / frames);
    return 0;
}

}  // namespace

// Collects and checks all options before any picture is opened, so mistakes on the command line
// are reported at once. The checks below are also what track relies on.
int main(int argc, char** argv) {
    if (pagepop::engine::Usage::asked(argc, argv)) return usage().help();
    // Done before track opens the source, since --source may name a generated one.
    pagepop::platform::installGeneratedSources();
    std::string target, source, out, intrinsicsText;
    // Zero means "not given" for both; the options themselves accept only values above 0.
    double widthMm = 0, hfov = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // The last else below takes any remaining name as --out. A new option must be added here
        // and also get its own branch there.
        if (a != "--target" && a != "--width-mm" && a != "--source" && a != "--hfov" && a != "--intrinsics" && a != "--out")
            return refuse("unknown option " + a.substr(0, a.find('=')));
        if (i + 1 >= argc) return refuse(a + " needs a value");
        const std::string v = argv[++i];
        if (a == "--width-mm") {
            const auto w = pagepop::engine::parseNumber(v);
            // Negating the whole range refuses NaN as well, which a test for values at or below 0
            // would let through.
            if (!w || !(*w > 0 && *w <= 10000)) return refuse("bad value for --width-mm: must be a number above 0 and at most 10000");
            widthMm = *w;
        } else if (a == "--hfov") {
            const auto h = pagepop::engine::parseNumber(v);
            if (!h || !(*h > 0 && *h < 180)) return refuse("bad value for --hfov: must be a number of degrees between 0 and 180");
            hfov = *h;
        } else if (a == "--target") target = v;
        else if (a == "--source") source = v;
        else if (a == "--intrinsics") intrinsicsText = v;
        else out = v;
    }
    if (target.empty()) return refuse("--target is required");
    if (source.empty()) return refuse("--source is required");
    if (out.empty()) return refuse("--out is required");
    if (!(widthMm > 0)) return refuse("--width-mm is required");
    if (hfov > 0 && !intrinsicsText.empty()) return refuse("give --hfov or --intrinsics, not both");
    // The picture size is not known yet, so 1 by 1 stands in just to test the text. track parses
    // it again with the size of the first frame.
    if (!intrinsicsText.empty() && !CameraIntrinsics::parse(intrinsicsText, 1, 1)) return refuse("--intrinsics needs fx,fy,cx,cy");
    std::error_code ec;
    // Making the path absolute gives a bare file name the current folder as its parent. With the
    // error_code a folder that cannot be examined counts as missing instead of throwing; this line
    // is outside the try block.
    if (!std::filesystem::is_directory(std::filesystem::absolute(out).parent_path(), ec))
        return refuse("the folder of " + out + " does not exist");
    try {
        return track(target, widthMm, source, hfov, intrinsicsText, out);
    } catch (const std::exception& e) {
        // Whatever a frame source, the tracker or the file system throws ends here, with a reason.
        std::cerr << "pagepop-track: " << e.what() << "\n";
        return 1;
    }
}
