#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/account/DeviceCodePanel.hpp"
#include "engine/render/Screen.hpp"
#include "engine/ui/RectTransform.hpp"
#include "platform/picker/PictureFolderChooser.hpp"
#include "support/HeadlessRender.hpp"

namespace pagepop::app {
namespace {

using namespace pagepop::engine;

// Counts the dark and the light pixels of a rectangle of the frame.
std::pair<int, int> darkAndLight(const Texture& t, int x0, int y0, int w, int h) {
    int dark = 0, light = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            const Color32 c = t.getPixel(x, y);
            if (c.r < 60 && c.g < 60 && c.b < 60) ++dark;
            if (c.r > 200 && c.g > 200 && c.b > 200) ++light;
        }
    return {dark, light};
}

TEST(AccountRender, TheDeviceCodePanelDrawsItsQrCodeAndText) {
    test::HeadlessRender r(800, 800);
    Screen::setSize(800, 800);
    r.addCamera().setClearColor({0.2f, 0.4f, 0.8f, 1.0f});
    SceneObject& root = r.engine.createObject("Ui");
    RectTransform::of(root).setAnchors({0, 0}, {1, 1});
    DeviceCodePanel& panel = DeviceCodePanel::build(root);
    platform::DevicePrompt prompt;
    prompt.verificationUri = "https://id.example.org/activate";
    prompt.verificationUriComplete = "https://id.example.org/activate?user_code=WDJB-MJHT";
    prompt.userCode = "WDJB-MJHT";

    const Texture hidden = r.frame();
    EXPECT_EQ(darkAndLight(hidden, 250, 140, 300, 300).second, 0);  // only the clear colour

    panel.show(prompt);
    const Texture shown = r.frame();
    // The QR code: 300 x 300 centred 110 px below the middle; about half its modules dark.
    const auto [qrDark, qrLight] = darkAndLight(shown, 260, 200, 280, 180);
    EXPECT_GT(qrDark, 280 * 180 / 5);
    EXPECT_GT(qrLight, 280 * 180 / 5);
    // The code's text: dark strokes on the white box around y = 400 + 110.
    const auto [textDark, textLight] = darkAndLight(shown, 200, 490, 400, 40);
    EXPECT_GT(textDark, 200);
    EXPECT_GT(textLight, 4000);
    Screen::setSize(1280, 720);
}

TEST(AccountRender, TheOwnChooserListsTheFilesAsButtons) {
    const auto dir = std::filesystem::temp_directory_path() / ("pagepop-chooser-render-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (const char* name : {"beach.png", "cat.jpg", "me.png"}) std::ofstream(dir / name) << "x";
    {
        test::HeadlessRender r(800, 800);
        Screen::setSize(800, 800);
        r.addCamera().setClearColor({0.9f, 0.5f, 0.1f, 1.0f});
        auto& chooser = platform::PictureFolderChooser::open(r.engine, dir, [](const std::optional<std::string>&) {});
        const Texture shown = r.frame();
        // Three light rows under the title, the fourth row hidden (the dark panel shows there).
        for (int row = 0; row < 4; ++row) {
            const int y = 800 - 90 - row * 52 - 22;
            const auto [dark, light] = darkAndLight(shown, 300, y - 5, 200, 10);
            if (row < 3)
                EXPECT_GT(light, 1000) << row;
            else
                EXPECT_EQ(light, 0) << row;
        }
        chooser.cancel();
        Screen::setSize(1280, 720);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pagepop::app
