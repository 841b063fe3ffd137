/*
 * Builds repeatable upload data for measurements and reads the CPU clock that times them. The
 * picture from the generator is passed as PNG bytes into a form that adds fixed text fields.
 */
#include "support/UploadPayload.hpp"

#include <time.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

namespace pagepop::test {

std::vector<std::uint8_t> texturePng(std::uint32_t seed) {
    cv::Mat img(512, 512, CV_8UC3);
    std::uint32_t x = seed;
    for (int r = 0; r < img.rows; ++r) {
        for (int c = 0; c < img.cols; ++c) {
            auto& p = img.at<cv::Vec3b>(r, c);
            const int base[3] = {r / 2, c / 2, (r + c) / 4};
            for (int k = 0; k < 3; ++k) {
                // Unsigned arithmetic wraps, so one seed gives the same noise each time. The top
                // byte modulo 5, less 2, shifts a channel by -2 to 2; at the corners 0 - 2 clamps
                // to 0.
                x = x * 1664525u + 1013904223u;
                p[k] = cv::saturate_cast<std::uint8_t>(base[k] + static_cast<int>((x >> 24) % 5) - 2);
            }
        }
    }
    std::vector<std::uint8_t> png;
    cv::imencode(".png", img, png);
    return png;
}

platform::HttpForm uploadForm(const std::vector<std::uint8_t>& png) {
    platform::HttpForm form;
    for (const char* field : {"auth", "email", "password", "event_id", "guest_code", "name"}) {
        form.addField(field, "bench");
    }
    form.addFile("texture", png, "BENCH.png");
    return form;
}

double threadCpuMicros() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

}  // namespace pagepop::test
