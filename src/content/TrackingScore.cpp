/*
 * Each add() sorts one frame into counters and two error lists, and the statistics are computed
 * from those lists on demand. An untracked in-view frame is stored with an infinite error, so
 * shareWithin() counts it as a miss for any finite limit while medianError() leaves it out.
 */
#include "content/TrackingScore.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pagepop::platform {

double TrackingScore::cornerRms(const std::array<cv::Point2d, 4>& a, const std::array<cv::Point2d, 4>& b) {
    double s = 0;
    for (int i = 0; i < 4; ++i) {
        const cv::Point2d d = a[i] - b[i];
        s += d.dot(d);
    }
    return std::sqrt(s / 4);
}

void TrackingScore::add(const PageTruth& truth, const std::optional<std::array<cv::Point2d, 4>>& tracked) {
    ++frames_;
    if (tracked) ++tracked_;
    if (tracked && absent(truth)) ++falsePositives_;
    const double err = tracked ? cornerRms(truth.corners, *tracked) : std::numeric_limits<double>::infinity();
    if (tracked && !absent(truth) && err > 20) ++wrong_;
    if (inView(truth)) {
        ++inView_;
        inViewErrors_.push_back(err);
        if (tracked) errors_.push_back(err);
    }
}

double TrackingScore::medianError() const {
    if (errors_.empty()) return std::numeric_limits<double>::quiet_NaN();
    std::vector<double> e = errors_;
    // An even count yields the upper of the two middle values: with 4 errors, index 2, the third
    // smallest.
    std::nth_element(e.begin(), e.begin() + e.size() / 2, e.end());
    return e[e.size() / 2];
}

double TrackingScore::shareWithin(double px) const {
    if (inViewErrors_.empty()) return std::numeric_limits<double>::quiet_NaN();
    return double(std::count_if(inViewErrors_.begin(), inViewErrors_.end(), [&](double e) { return e <= px; })) / inViewErrors_.size();
}

}  // namespace pagepop::platform
