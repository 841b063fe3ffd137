/*
 * Runs a planar tracker over 300 rendered frames and prints one line per frame comparing its first
 * observation with the generator's ground truth. The tracker is given the generator's own master
 * image, page width and intrinsics, so both sides describe the same page and camera.
 */
#include "platform/ar/ColouringSimulator.hpp"
#include "platform/ar/ImageTargetDatabase.hpp"
#include "platform/ar/PlanarTracker.hpp"
#include "platform/ar/SequenceGenerator.hpp"
#include "platform/ar/TrackingScore.hpp"
#include <opencv2/imgcodecs.hpp>
#include <cstdio>
#include <cstdlib>
#include <string>
using namespace pagepop::platform;
int main(int argc, char** argv) {
    SequenceOptions o; o.scenario = *scenarioFromName(argc > 1 ? argv[1] : "blur"); o.seed = argc > 2 ? std::atoi(argv[2]) : 2; o.frames = 300;
    bool house = argc > 3 && std::string(argv[3]) == "house";
    if (house) {
        GeneratedPage p;
        p.master = cv::imread("/work/wt/tracker/assets/pages/house/print_master.png", cv::IMREAD_COLOR);
        p.widthMetres = 0.148;
        p.appearance = ColouringSimulator().colour(p.master, o.seed);
        o.pages.push_back(p);
    } else if (o.scenario == Scenario::Empty) o.pages.push_back(GeneratedPage{});
    SequenceGenerator gen(o);
    // The width goes in multiplied by 1000, so the house page's 0.148 metres becomes 148
    // millimetres.
    ImageTargetDatabase db; db.add("page", gen.master(), gen.pageWidthMetres() * 1000);
    PlanarTracker tr(db, gen.intrinsics());
    cv::Mat f;
    // The default of -1 matches no frame index, so no image is written. Being the fourth argument,
    // it needs a third before it; a word other than "house" leaves that page out.
    int dump = argc > 4 ? std::atoi(argv[4]) : -1;
    for (int i = 0; i < o.frames; ++i) {
        auto t = gen.render(i, f);
        if (i == dump) cv::imwrite("/tmp/trk/dump.png", f);
        auto obs = tr.process(f, t.timestamp);
        const auto& p = t.pages[0];
        // An error of -1 marks a frame without observations and keeps obs[0] from being read on an
        // empty result.
        double e = obs.empty() ? -1 : TrackingScore::cornerRms(obs[0].corners, p.corners);
        std::printf("%d vis %.2f occ %.2f cov %.2f det %d err %.2f ms %.2f\n", i, p.visibleShare, p.occludedShare, p.coverage, tr.lastStats().detectionRan, e, tr.lastStats().totalMs);
    }
}
