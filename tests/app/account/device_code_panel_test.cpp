/*
 * Takes the device code panel through one prompt, from hidden to shown and back to hidden. The
 * sign-in service raises its events on a worker thread, while the panel changes during the next
 * engine frame on the main thread. Each step therefore raises, joins the thread, runs a frame and
 * then checks.
 */
#include <gtest/gtest.h>

#include <thread>

#include "app/account/DeviceCodePanel.hpp"
#include "engine/core/Engine.hpp"
#include "platform/signin/QrCode.hpp"
#include "platform/signin/ScriptedSignIn.hpp"

namespace pagepop::app {

using namespace pagepop::engine;
namespace {

TEST(DeviceCodePanelTest, ShowsTheAddressTheCodeAndAQrCodeWhileThePromptIsOpen) {
    auto service = std::make_shared<platform::ScriptedSignIn>();
    platform::AccountSignIn::setDefaultInstance(service);
    {
        Engine engine;
        SceneObject& screen = engine.createObject("Screen");
        DeviceCodePanel& panel = DeviceCodePanel::build(screen);
        ASSERT_TRUE(panel.panel);
        EXPECT_FALSE(panel.panel->activeSelf());

        platform::DevicePrompt prompt;
        prompt.verificationUri = "https://id.example.org/activate";
        prompt.verificationUriComplete = "https://id.example.org/activate?user_code=WDJB-MJHT";
        prompt.userCode = "WDJB-MJHT";
        // Raised on the service's worker, shown on the main thread.
        std::thread([&] { service->onDevicePrompt.raise(prompt); }).join();
        EXPECT_FALSE(panel.panel->activeSelf());
        engine.runFrame(0.02f);
        EXPECT_TRUE(panel.panel->activeSelf());
        EXPECT_EQ(panel.addressLabel->text(), prompt.verificationUri);
        EXPECT_EQ(panel.codeLabel->text(), "WDJB-MJHT");
        ASSERT_TRUE(panel.qrImage->sprite());
        const int modules = platform::QrCode::modules(prompt.verificationUriComplete);
        // The picture is 8 modules wider than the symbol, the quiet margin of four on each side: a
        // 29-module code gives 37 * kQrModulePixels.
        EXPECT_EQ(panel.qrImage->sprite()->texture->width(), (modules + 8) * DeviceCodePanel::kQrModulePixels);

        std::thread([&] { service->onDevicePromptEnded.raise(); }).join();
        engine.runFrame(0.02f);
        EXPECT_FALSE(panel.panel->activeSelf());

        // Disabling must drop the panel's listener, or the service, which outlives the engine
        // here, would keep calling it.
        panel.setEnabled(false);
        EXPECT_TRUE(service->onDevicePrompt.empty());
    }
    platform::AccountSignIn::setDefaultInstance(nullptr);
}

}  // namespace
}  // namespace pagepop::app
