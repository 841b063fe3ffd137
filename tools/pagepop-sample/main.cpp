// Writes the camera sample the app plays when no camera exists (assets/sample/sample.mp4):
// the demo's generated sequence of a child's coloured page coming into view, as a video.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include <opencv2/imgcodecs.hpp>

#include "content/DemoSequence.hpp"
#include "app/colouring/PageCapture.hpp"
#include "engine/render/Texture.hpp"
#include "engine/host/VideoWriter.hpp"
#include "content/ColouringSimulator.hpp"
#include "content/GeneratedSequenceSource.hpp"
#include "platform/camera/PageCatalogue.hpp"
#include "platform/camera/PictureTexture.hpp"

using namespace pagepop::engine;

int main(int argc, char** argv) {
    using namespace pagepop;
    if (argc < 3 || argc > 5) {
        std::cerr << "usage: pagepop-sample PAGES_FOLDER OUT.mp4 [WIDTHxHEIGHT] [SECONDS]\n";
        return 2;
    }
    try {
        int width = 640, height = 360;
        double seconds = 10;
        if (argc >= 4 && std::sscanf(argv[3], "%dx%d", &width, &height) != 2) throw std::runtime_error("bad size");
        if (argc >= 5) seconds = std::stod(argv[4]);
        const platform::PageCatalogue pages = platform::PageCatalogue::load(argv[1]);
        if (pages.pages().empty()) throw std::runtime_error("no pages in " + std::string(argv[1]));
        const platform::PageDescription& page = pages.pages().front();
        const cv::Mat master = cv::imread(page.printMasterPath().string(), cv::IMREAD_COLOR);
        if (master.empty()) throw std::runtime_error("cannot read " + page.printMasterPath().string());
        const cv::Mat coloured = platform::ColouringSimulator().colour(master, 7);
        app::DemoSequence::Options o;
        o.size = {width, height};
        o.seconds = seconds;
        platform::GeneratedSequenceSource source(app::DemoSequence::make(master, coloured, page.printedWidthMetres(), o));
        VideoWriter video(argv[2], width, height, o.fps);
        platform::Frame frame;
        std::shared_ptr<Texture> texture;
        while (source.read(frame)) {
            platform::copyPictureToTexture(frame.bgr, texture);
            video.write(*texture);
        }
        if (!video.close()) throw std::runtime_error("the video was not written completely");
        std::cout << "wrote " << argv[2] << " (" << video.framesWritten() << " frames)\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "pagepop-sample: " << e.what() << "\n";
        return 1;
    }
}
