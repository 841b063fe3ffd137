#pragma once
#include "platform/tracker/TargetDetector.hpp"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace pagepop::platform {

// Runs a TargetDetector on its own thread, one picture at a time. The caller submits a picture
// when the worker is idle and later takes the result on its own thread.
class DetectionWorker {
public:
    struct Result {
        std::uint64_t frame = 0;  // the submitted frame number
        std::vector<TargetDetector::Candidate> candidates;
    };

    explicit DetectionWorker(const ImageTargetDatabase& db);
    ~DetectionWorker();
    DetectionWorker(const DetectionWorker&) = delete;
    DetectionWorker& operator=(const DetectionWorker&) = delete;

    // False while a picture is being detected or its result has not been taken.
    [[nodiscard]] bool idle() const;
    // Hands over `grey` (kept by the worker); ignored unless idle.
    void submit(cv::Mat grey, std::vector<bool> wanted, std::uint64_t frame);
    // The finished result, once.
    [[nodiscard]] std::optional<Result> take();

private:
    void run();

    TargetDetector detector_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false, busy_ = false;
    cv::Mat grey_;
    std::vector<bool> wanted_;
    std::uint64_t frame_ = 0;
    std::optional<Result> result_;
    std::thread thread_;
};

}  // namespace pagepop::platform
