/*
 * Turns textual options into a generated camera sequence and hands out its frames in order.
 * installGeneratedSources registers two hooks: checkOptions judges the scenario name alone, while
 * openGenerated parses the numbers, checks their limits and builds the source. From then on read
 * moves a frame number forward, taking each picture and its truth either from the drawing begun by
 * the read before or from a direct call to draw.
 */
#include "content/GeneratedSequenceSource.hpp"

#include "engine/render/PictureDecode.hpp"
#include "platform/camera/FrameSourceSpec.hpp"

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <system_error>

namespace pagepop::platform {

namespace {

constexpr int kMaxFrames = 1'000'000;
constexpr int kMaxSide = 8192;

// The false lets a check end in one return statement; openGenerated drops it through the comma
// operator and returns nullptr. A null error is allowed and loses only the text.
bool fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return false;
}

bool checkOptions(const std::map<std::string, std::string>& options, std::string* error) {
    const auto it = options.find("scenario");
    if (it == options.end()) return true;
    const auto named = namedScenarios();
    const auto s = scenarioFromName(it->second);
    // Being known to scenarioFromName is not enough: the scenario must also be among those
    // namedScenarios lists.
    if (!s || std::find(named.begin(), named.end(), *s) == named.end())
        return fail(error, "unknown scenario '" + it->second + "' (" + namedScenarioList() + ")");
    return true;
}

// The desk's resolution follows the picture width: 1280 pixels or more get 4000 pixels per metre,
// 640 get 2000, 320 or fewer get 1000. A scenario name must be one that passes checkOptions, as
// its lookup is dereferenced here directly.
std::unique_ptr<FrameSource> openGenerated(const std::map<std::string, std::string>& options, std::string* error) {
    SequenceOptions o;
    double widthMm = 210;
    if (!optionNumber(options, "seed", o.seed, error) || !optionNumber(options, "frames", o.frames, error) ||
        !optionNumber(options, "width", o.size.width, error) || !optionNumber(options, "height", o.size.height, error) ||
        !optionNumber(options, "hfov", o.hfovDeg, error) || !optionNumber(options, "width-mm", widthMm, error) ||
        !optionNumber(options, "fps", o.fps, error))
        return nullptr;
    // Limits before anything is made: a picture of 60000 pixels a side ended the process.
    if (o.frames < 1 || o.frames > kMaxFrames) return fail(error, "frames must be 1 to " + std::to_string(kMaxFrames)), nullptr;
    if (o.size.width < 16 || o.size.height < 16 || o.size.width > kMaxSide || o.size.height > kMaxSide)
        return fail(error, "width and height must be 16 to " + std::to_string(kMaxSide)), nullptr;
    // Written as a negated range so that NaN, which fails every comparison, is refused too; the
    // fps and width-mm checks work the same way.
    if (!(o.hfovDeg > 0 && o.hfovDeg < 180)) return fail(error, "hfov must lie between 0 and 180 degrees"), nullptr;
    if (!(o.fps > 0 && o.fps <= 1000)) return fail(error, "fps must be above 0 and at most 1000"), nullptr;
    if (!(widthMm > 0 && widthMm <= 10000)) return fail(error, "width-mm must be above 0 and at most 10000"), nullptr;
    if (const auto it = options.find("scenario"); it != options.end()) o.scenario = *scenarioFromName(it->second);
    GeneratedPage page;
    page.widthMetres = widthMm / 1000.0;
    if (const auto it = options.find("target"); it != options.end()) {
        auto picture = engine::readPicture(it->second, cv::IMREAD_COLOR);
        if (!picture.ok()) return fail(error, "cannot read target " + picture.error), nullptr;
        page.master = picture.image;
    }
    o.pages.push_back(page);
    // Smaller pictures need less desk resolution.
    o.pixelsPerMetre = std::clamp(4000.0 * o.size.width / 1280.0, 1000.0, 4000.0);
    try {
        return std::make_unique<GeneratedSequenceSource>(o);
    } catch (const std::exception& e) {
        return fail(error, e.what()), nullptr;
    }
}

}  // namespace

GeneratedSequenceSource::GeneratedSequenceSource(SequenceOptions options) : gen_(std::move(options)) {}

GeneratedSequenceSource::Drawn GeneratedSequenceSource::draw(int index) const {
    Drawn d;
    d.truth = gen_.render(index, d.bgr);
    return d;
}

// At the end this returns false and leaves out as it was. next_ moves on only once a frame is in
// hand, so if drawing throws, the next read tries the same frame again.
bool GeneratedSequenceSource::read(Frame& out) {
    if (next_ >= gen_.frameCount()) return false;
    Drawn d = ahead_.valid() ? ahead_.get() : draw(next_);
    out.bgr = std::move(d.bgr);
    truth_ = std::move(d.truth);
    out.timestamp = truth_.timestamp;
    out.index = next_++;
    if (next_ < gen_.frameCount()) {
        try {
            // The index is copied into the lambda, so the thread never reads next_, and draw uses
            // no member but gen_. The captured this means the object must stay in place until the
            // drawing is done.
            ahead_ = std::async(std::launch::async, [this, index = next_] { return draw(index); });
        } catch (const std::system_error&) {
            // No thread to spare: the next read draws its frame itself.
        }
    }
    return true;
}

std::string GeneratedSequenceSource::describe() const {
    return std::string("generated ") + scenarioName(gen_.options().scenario) + " seed " + std::to_string(gen_.options().seed);
}

void installGeneratedSources() { installGeneratedSourceHooks({checkOptions, openGenerated}); }

}  // namespace pagepop::platform
