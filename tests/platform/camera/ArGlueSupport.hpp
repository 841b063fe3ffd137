#pragma once
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/AppInfo.hpp"
#include "engine/core/Log.hpp"
#include "engine/core/SceneObject.hpp"
#include "engine/core/Settings.hpp"
#include "engine/math/Quat.hpp"
#include "engine/math/Vec2.hpp"
#include "platform/camera/CameraDevice.hpp"
#include "content/GeneratedSequenceSource.hpp"
#include "platform/camera/ImageTargetBehaviour.hpp"
#include "support/ArFixtures.hpp"

namespace pagepop::platform::glue {

using pagepop::test::smallSequence;
using pagepop::test::TempDir;

// Log lines of one kind written while it lives.
class LogLines {
public:
    LogLines() {
        token_ = engine::Log::addHook([this](const std::string& m, const std::string&, engine::LogKind k) { lines_.push_back({k, m}); });
    }
    ~LogLines() { engine::Log::removeHook(token_); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;
    [[nodiscard]] int count(engine::LogKind kind) const {
        int n = 0;
        for (const auto& l : lines_) n += l.first == kind;
        return n;
    }
    [[nodiscard]] bool contains(engine::LogKind kind, const std::string& part) const {
        for (const auto& l : lines_)
            if (l.first == kind && l.second.find(part) != std::string::npos) return true;
        return false;
    }

private:
    engine::EventToken token_{};
    std::vector<std::pair<engine::LogKind, std::string>> lines_;
};

// Every test starts from an untouched device, empty settings without a worker thread (so
// detection lands in the frame it runs in), and a data folder of its own.
class ArGlueTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedSettings_ = engine::Settings::global();
        engine::Settings s;
        s.set("tracking.detectionOnWorker", false);
        engine::Settings::setGlobal(s);
        engine::AppInfo::Facts facts;
        facts.dataFolder = data_.path() / "data";
        engine::AppInfo::pin(facts);
        CameraDevice::instance().reset();
    }
    void TearDown() override {
        CameraDevice::instance().reset();
        engine::AppInfo::unpin();
        engine::Settings::setGlobal(savedSettings_);
    }

    // The device's rear camera shows `options`; returns the source (owned by the device).
    GeneratedSequenceSource& giveRear(const SequenceOptions& options) {
        auto source = std::make_unique<GeneratedSequenceSource>(options);
        GeneratedSequenceSource& ref = *source;
        CameraDevice::instance().setSourceForType(0, std::move(source));
        return ref;
    }

    // Writes a print master as a PNG under the test's folder.
    std::string writeMaster(const cv::Mat& master, const std::string& name) {
        const auto file = data_.path() / (name + ".png");
        cv::imwrite(file.string(), master);
        return file.string();
    }

    TempDir data_{"pagepop-arglue-"};

private:
    engine::Settings savedSettings_;
};

// Where a point of the source's picture (pixel centres at whole numbers, y down) shows on a
// screen of the picture's size when the picture is zoomed from `crop`: scaled up from the
// crop, then y turned up, then mirrored as the screen is.
inline engine::Vec2 shownOnScreen(cv::Point2d p, cv::Size size, cv::Rect crop, bool mirrorH, bool mirrorV) {
    const double sx = double(size.width) / crop.width, sy = double(size.height) / crop.height;
    float x = float((p.x - crop.x + 0.5) * sx), y = float(size.height - (p.y - crop.y + 0.5) * sy);
    if (mirrorH) x = float(size.width) - x;
    if (mirrorV) y = float(size.height) - y;
    return {x, y};
}

// Moves its object onto each reported pose, as the app's image-target component does
// (position from the fourth column, rotation looking along the third with the second up).
class FollowingTarget : public ImageTargetBehaviour {
public:
    void OnTrackSuccess(const std::string&, const std::string&, const engine::Mat4& pose) override {
        found = true;
        transform().setPosition({pose.element(0, 3), pose.element(1, 3), pose.element(2, 3)});
        transform().setRotation(engine::Quat::lookRotation({pose.element(0, 2), pose.element(1, 2), pose.element(2, 2)},
                                                   {pose.element(0, 1), pose.element(1, 1), pose.element(2, 1)}));
    }
    void OnTrackFail() override { found = false; }
    bool found = false;
};

}  // namespace pagepop::platform::glue
