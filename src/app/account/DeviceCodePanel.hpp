#pragma once
#include <memory>
#include <string>

#include "engine/core/Component.hpp"
#include "engine/core/Event.hpp"
#include "engine/core/Handle.hpp"
#include "engine/ui/TextLabel.hpp"
#include "engine/ui/UiImage.hpp"
#include "platform/signin/AccountSignIn.hpp"
#include "platform/signin/DevicePrompt.hpp"

namespace pagepop::app {

// Shows what a user on a kiosk without a browser needs to finish a sign-in on a phone: the
// verification address, the user code and a QR code of the address. Listens to the sign-in
// service's prompts while enabled (they arrive on its worker and are brought to the main
// thread) and shows `panel` while one is open.
class DeviceCodePanel : public engine::Component {
public:
    static constexpr int kQrModulePixels = 6;

    // ---- scene configuration ----
    engine::ObjectHandle panel;
    engine::Handle<engine::TextLabel> addressLabel;
    engine::Handle<engine::TextLabel> codeLabel;
    engine::Handle<engine::UiImage> qrImage;

    // A panel of the standard layout, centred under `parent` and hidden, with this component
    // on `parent`'s new child "DeviceCodePanel".
    static DeviceCodePanel& build(engine::SceneObject& parent);

    // Shows a prompt; hidePrompt() hides the panel again.
    void show(const platform::DevicePrompt& prompt);
    void hidePrompt();

protected:
    void onEnable() override;
    void onDisable() override;

private:
    std::weak_ptr<platform::AccountSignIn> service_;
    engine::EventToken promptToken_;
    engine::EventToken endedToken_;
};

}  // namespace pagepop::app
