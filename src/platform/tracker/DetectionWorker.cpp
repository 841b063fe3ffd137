/*
 * Runs target detection on a separate thread, with one slot for the picture and one for the
 * result, both guarded by the same mutex. submit fills the first slot and wakes run, which detects
 * with the mutex released and then fills the second. A new picture is accepted only after take has
 * emptied the result slot.
 */
#include "platform/tracker/DetectionWorker.hpp"

#include <exception>

namespace pagepop::platform {

// thread_ is declared last in the class, so the members that run uses exist before the thread
// starts.
DetectionWorker::DetectionWorker(const ImageTargetDatabase& db) : detector_(db), thread_([this] { run(); }) {}

DetectionWorker::~DetectionWorker() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // A detection already under way is finished before join returns, since run looks at stop_ only
    // between pictures.
    thread_.join();
}

bool DetectionWorker::idle() const {
    std::lock_guard lock(mutex_);
    return !busy_ && !result_;
}

void DetectionWorker::submit(cv::Mat grey, std::vector<bool> wanted, std::uint64_t frame) {
    {
        std::lock_guard lock(mutex_);
        if (busy_ || result_) return;
        grey_ = std::move(grey);
        wanted_ = std::move(wanted);
        frame_ = frame;
        busy_ = true;
    }
    wake_.notify_all();
}

std::optional<DetectionWorker::Result> DetectionWorker::take() {
    std::lock_guard lock(mutex_);
    std::optional<Result> r = std::move(result_);
    result_.reset();
    return r;
}

void DetectionWorker::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stop_ || (busy_ && !grey_.empty()); });
        if (stop_) return;
        cv::Mat grey = std::move(grey_);
        grey_ = cv::Mat();
        const std::vector<bool> wanted = wanted_;
        const std::uint64_t frame = frame_;
        // Detection runs unlocked, so idle, submit and take need not wait for it.
        lock.unlock();
        Result r;
        r.frame = frame;
        try {
            r.candidates = detector_.detect(grey, wanted);
        } catch (const std::exception&) {
            // A failed detection finds nothing and the next frame tries again; an exception
            // leaving this thread would end the process.
            r.candidates.clear();
        }
        lock.lock();
        // Result and busy_ change under one lock, so idle cannot report true between them.
        result_ = std::move(r);
        busy_ = false;
    }
}

}  // namespace pagepop::platform
