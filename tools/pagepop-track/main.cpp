// Tracks one printed page through a video, an image sequence, a webcam or a generated
// sequence and writes its corners per frame, for evaluation and for content authors.
#include "content/GeneratedSequenceSource.hpp"
#include "platform/camera/FrameSourceSpec.hpp"
#include "platform/tracker/ImageTargetDatabase.hpp"
#include "platform/tracker/PlanarTracker.hpp"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

using namespace pagepop::platform;

namespace {

void usage() {
    std::cerr << "usage: pagepop-track --target PAGE.png --width-mm W --source SOURCE [--hfov DEG | --intrinsics fx,fy,cx,cy]\n"
                 "                     --out CORNERS.txt\n"
                 "SOURCE: webcam:0 | video:FILE | images:DIR/%04d.png | images:DIR | generated:seed=1,frames=300\n"
                 "Each output line is the page's corners in picture pixels (origin top-left, y down) in the order\n"
                 "top-left, top-right, bottom-right, bottom-left as 'x y x y x y x y', or 'lost'.\n"
                 "Without --hfov or --intrinsics the source's own intrinsics are used, else a 60 degree field of view.\n";
}

}  // namespace

int main(int argc, char** argv) {
    pagepop::platform::installGeneratedSources();
    std::string target, source, out, intrinsicsText;
    double widthMm = 0, hfov = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return usage(), 2;
        const std::string v = argv[++i];
        try {
            if (a == "--target") target = v;
            else if (a == "--width-mm") widthMm = std::stod(v);
            else if (a == "--source") source = v;
            else if (a == "--hfov") hfov = std::stod(v);
            else if (a == "--intrinsics") intrinsicsText = v;
            else if (a == "--out") out = v;
            else return usage(), 2;
        } catch (const std::exception&) {
            std::cerr << "pagepop-track: bad value for " << a << ": " << v << "\n";
            return 2;
        }
    }
    if (target.empty() || source.empty() || out.empty() || !(widthMm > 0) || (hfov > 0 && !intrinsicsText.empty()) || hfov < 0 || hfov >= 180) {
        usage();
        return 2;
    }
    if (!intrinsicsText.empty() && !CameraIntrinsics::parse(intrinsicsText, 1, 1)) {
        std::cerr << "pagepop-track: --intrinsics needs fx,fy,cx,cy\n";
        return 2;
    }
    ImageTargetDatabase db;
    try {
        db.add("page", target, widthMm);
    } catch (const std::exception& e) {
        std::cerr << "pagepop-track: " << e.what() << "\n";
        return 1;
    }
    std::string error;
    auto src = openFrameSource(source, &error);
    if (!src) {
        std::cerr << "pagepop-track: " << error << "\n";
        return 1;
    }
    std::ofstream file(out);
    if (!file) {
        std::cerr << "pagepop-track: cannot write " << out << "\n";
        return 1;
    }

    Frame frame;
    if (!src->read(frame)) {
        std::cerr << "pagepop-track: " << src->describe() << " gives no pictures\n";
        return 1;
    }
    CameraIntrinsics k;
    if (!intrinsicsText.empty()) {
        k = *CameraIntrinsics::parse(intrinsicsText, frame.bgr.cols, frame.bgr.rows);
    } else if (hfov > 0) {
        k = CameraIntrinsics::fromHorizontalFov(hfov, frame.bgr.cols, frame.bgr.rows);
    } else if (const auto own = src->intrinsics()) {
        k = *own;
    } else {
        k = CameraIntrinsics::fromHorizontalFov(60, frame.bgr.cols, frame.bgr.rows);
    }

    PlanarTracker tracker(db, k);
    long frames = 0, tracked = 0;
    double totalMs = 0;
    const std::int64_t count = src->frameCount();
    do {
        const auto t0 = std::chrono::steady_clock::now();
        const auto obs = tracker.process(frame.bgr, frame.timestamp);
        totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        ++frames;
        if (obs.empty()) {
            file << "lost\n";
        } else {
            ++tracked;
            char line[256];
            const auto& c = obs.front().corners;
            std::snprintf(line, sizeof line, "%.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f\n", c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y, c[3].x, c[3].y);
            file << line;
        }
        if (frames % 10 == 0) {
            if (count > 0) std::fprintf(stderr, "\rframe %ld/%lld, tracked %ld", frames, static_cast<long long>(count), tracked);
            else std::fprintf(stderr, "\rframe %ld, tracked %ld", frames, tracked);
        }
    } while (src->read(frame));
    std::fprintf(stderr, "\n");
    std::printf("frames %ld, tracked %.1f%%, mean %.2f ms per frame\n", frames, 100.0 * tracked / frames, totalMs / frames);
    return file ? 0 : 1;
}
