#include "platform/ar/BrightestChannel.hpp"
#include "platform/ar/ImageTargetDatabase.hpp"
#include "platform/ar/LineArtGenerator.hpp"
#include "platform/ar/PageColourer.hpp"
#include "platform/ar/PatchAligner.hpp"
#include "platform/ar/SequenceGenerator.hpp"
#include "platform/ar/TargetDetector.hpp"
#include <opencv2/imgcodecs.hpp>
#include <cstdio>
using namespace pagepop::platform;
int main() {
    const cv::Mat master = LineArtGenerator::generate(21);
    SequenceOptions o; o.scenario = Scenario::Smooth; o.seed = 21; o.frames = 3; o.size = {640, 360}; o.pixelsPerMetre = 2000;
    GeneratedPage page; page.master = master;
    page.appearance = PageColourer::colour(master, 5, {0.9, 0.3, 30, 6.0});
    o.pages.push_back(page);
    SequenceGenerator gen(o);
    ImageTargetDatabase db; db.add("page", master, 210);
    cv::Mat f; gen.render(0, f); cv::imwrite("/tmp/trk/scrib.png", f);
    cv::Mat grey; brightestChannel(f, grey);
    TargetDetector det(db);
    auto c = det.detect(grey, {true});
    std::printf("cands %zu\n", c.size());
    for (auto& x : c) {
        PatchAligner al;
        auto r = al.align(grey, db.target(0), x.H, {6, 2, 1});
        std::printf("inl %d ok %d att %d good %d\n", x.inliers, r.ok, r.attempted, r.good);
    }
}
