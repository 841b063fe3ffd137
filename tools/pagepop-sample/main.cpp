// Writes the camera sample the app plays when no camera exists (assets/sample/sample.mp4):
// the demo's generated sequence of a child's coloured page coming into view, as a video.
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include <opencv2/imgcodecs.hpp>

#include "content/DemoSequence.hpp"
#include "app/colouring/PageCapture.hpp"
#include "engine/core/NumberText.hpp"
#include "engine/core/Usage.hpp"
#include "engine/render/PictureDecode.hpp"
#include "engine/render/Texture.hpp"
#include "engine/host/VideoWriter.hpp"
#include "content/ColouringSimulator.hpp"
#include "content/GeneratedSequenceSource.hpp"
#include "platform/camera/PageCatalogue.hpp"
#include "platform/camera/PictureTexture.hpp"

using namespace pagepop::engine;

// Checks the arguments first, then passes pictures one at a time from the generated source through
// a texture to the video writer. A bad argument ends in refuse; a failure during the work is
// thrown and caught at the end, with exit status 1.
int main(int argc, char** argv) {
    using namespace pagepop;
    const Usage usage("pagepop-sample",
                      "usage: pagepop-sample PAGES_FOLDER OUT.mp4 [WIDTHxHEIGHT] [SECONDS]\n"
                      "Writes the demo's camera sequence of the first page of PAGES_FOLDER, coloured, as a video\n"
                      "(default 640x360, 10 s); assets/sample/README.md says how the bundled sample was made.\n");
    if (Usage::asked(argc, argv)) return usage.help();
    const auto refuse = [&](const std::string& what) { return usage.refuse(what); };
    // Runs before the count check, so a stray option is named rather than counted. A lone "-"
    // passes as an ordinary argument, while a negative length such as "-5" is refused here as an
    // unknown option.
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-' && argv[i][1] != '\0') return refuse("unknown option " + std::string(argv[i]));
    // argc includes the program's own name, so 2 to 4 arguments mean 3 to 5 here.
    if (argc < 3 || argc > 5) return refuse("expected 2 to 4 arguments");
    int width = 640, height = 360;
    double seconds = 10;
    if (argc >= 4) {
        const std::string_view size = argv[3];
        const auto x = size.find('x');
        // "640x360" has its 'x' at index 3 and splits into "640" and "360". The npos test matters:
        // npos + 1 wraps to 0, so without it a plain "640" would be read as both width and height.
        const auto w = x == std::string_view::npos ? std::nullopt : parseWholeNumber(size.substr(0, x), 16, 4096);
        const auto h = x == std::string_view::npos ? std::nullopt : parseWholeNumber(size.substr(x + 1), 16, 4096);
        if (!w || !h) return refuse("the size must be WIDTHxHEIGHT, each from 16 to 4096");
        // The limit of 4096 checked above means the narrowing to int loses nothing.
        width = static_cast<int>(*w);
        height = static_cast<int>(*h);
    }
    if (argc >= 5) {
        const auto s = parseNumber(argv[4]);
        // The range is tested in its positive form and then negated, so a NaN, which fails every
        // comparison, is refused too.
        if (!s || !(*s > 0 && *s <= 600)) return refuse("the length must be a number of seconds above 0 and at most 600");
        seconds = *s;
    }
    try {
        const platform::PageCatalogue pages = platform::PageCatalogue::load(argv[1]);
        // Must come before front(), which is undefined on an empty list.
        if (pages.pages().empty()) throw std::runtime_error("no pages in " + std::string(argv[1]));
        const platform::PageDescription& page = pages.pages().front();
        const auto picture = readPicture(page.printMasterPath(), cv::IMREAD_COLOR);
        if (!picture.ok()) throw std::runtime_error("cannot read " + picture.error);
        const cv::Mat& master = picture.image;
        // The seed is fixed, so repeated runs ask for the same colouring.
        const cv::Mat coloured = platform::ColouringSimulator().colour(master, 7);
        app::DemoSequence::Options o;
        o.size = {width, height};
        o.seconds = seconds;
        // The page's real width goes in along with the pictures. The size set in the options is
        // also the writer's size below, and the writer takes its frame rate from the same options;
        // keep them in step.
        platform::GeneratedSequenceSource source(app::DemoSequence::make(master, coloured, page.printedWidthMetres(), o));
        VideoWriter video(argv[2], width, height, o.fps);
        platform::Frame frame;
        // Starts out null and lives outside the loop, so the same pointer is handed in for each
        // picture. copyPictureToTexture has to fill it before it is dereferenced for the writer.
        std::shared_ptr<Texture> texture;
        while (source.read(frame)) {
            platform::copyPictureToTexture(frame.bgr, texture);
            video.write(*texture);
        }
        // Closing can still fail after the last picture, so it is checked before success is
        // printed. A false result becomes an error and exit status 1.
        if (!video.close()) throw std::runtime_error("the video was not written completely");
        std::cout << "wrote " << argv[2] << " (" << video.framesWritten() << " frames)\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "pagepop-sample: " << e.what() << "\n";
        return 1;
    }
}
