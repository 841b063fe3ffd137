#include "platform/ar/ImageTargetDatabase.hpp"
#include "platform/ar/PlanarTracker.hpp"
#include "platform/ar/SequenceGenerator.hpp"
#include "platform/ar/TrackingScore.hpp"
#include <cstdio>
#include <cstdlib>
using namespace pagepop::platform;
int main(int argc, char** argv) {
    SequenceOptions o; o.scenario = *scenarioFromName(argc > 1 ? argv[1] : "blur"); o.seed = argc > 2 ? std::atoi(argv[2]) : 2; o.frames = 300;
    if (o.scenario == Scenario::Empty) o.pages.push_back(GeneratedPage{});
    SequenceGenerator gen(o);
    ImageTargetDatabase db; db.add("page", gen.master(), 210);
    PlanarTracker tr(db, gen.intrinsics());
    cv::Mat f;
    for (int i = 0; i < o.frames; ++i) {
        auto t = gen.render(i, f);
        auto obs = tr.process(f, t.timestamp);
        const auto& p = t.pages[0];
        double e = obs.empty() ? -1 : TrackingScore::cornerRms(obs[0].corners, p.corners);
        std::printf("%d vis %.2f occ %.2f cov %.2f det %d err %.2f ms %.2f\n", i, p.visibleShare, p.occludedShare, p.coverage, tr.lastStats().detectionRan, e, tr.lastStats().totalMs);
    }
}
