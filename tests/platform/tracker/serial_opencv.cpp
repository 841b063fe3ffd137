// Under ThreadSanitizer (tests/tsan/run.sh) OpenCV's parallel loops run on TBB threads that the
// sanitizer cannot follow; PAGEPOP_SERIAL_OPENCV=1 makes OpenCV run them on the calling thread,
// so the races it reports are those between our own threads.
#include <cstdlib>

#include <gtest/gtest.h>
#include <opencv2/core/utility.hpp>

namespace {

class SerialOpenCv : public ::testing::Environment {
public:
    void SetUp() override {
        if (const char* v = std::getenv("PAGEPOP_SERIAL_OPENCV"); v && *v == '1') cv::setNumThreads(0);
    }
};

[[maybe_unused]] ::testing::Environment* const serial = ::testing::AddGlobalTestEnvironment(new SerialOpenCv);

}  // namespace
