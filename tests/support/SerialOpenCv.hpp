#pragma once
// Under ThreadSanitizer (tests/tsan/run.sh) OpenCV's parallel loops run on TBB threads that the
// sanitizer cannot follow; PAGEPOP_SERIAL_OPENCV=1 makes OpenCV run them on the calling thread,
// so the races it reports are those between our own threads. Include this header in one file
// of each test program that tsan/run.sh runs.
#include <cstdlib>

#include <gtest/gtest.h>
#include <opencv2/core/utility.hpp>

namespace pagepop::test {

class SerialOpenCv : public ::testing::Environment {
public:
    void SetUp() override {
        if (const char* v = std::getenv("PAGEPOP_SERIAL_OPENCV"); v && *v == '1') cv::setNumThreads(0);
    }
};

// One per program, however many files include this.
inline ::testing::Environment* const serialOpenCv = ::testing::AddGlobalTestEnvironment(new SerialOpenCv);

}  // namespace pagepop::test
