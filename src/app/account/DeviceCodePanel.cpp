/*
 * Builds the device sign-in panel and keeps it in step with the sign-in service. Enabling the
 * component subscribes it to the service's two prompt events; each event is posted to the engine's
 * work queue, and show or hidePrompt then runs from there on the main thread. The component
 * remembers which service it subscribed to, so that disabling it undoes exactly those
 * subscriptions.
 */
#include "app/account/DeviceCodePanel.hpp"

#include "engine/core/Engine.hpp"
#include "engine/core/SceneObject.hpp"
#include "engine/ui/RectTransform.hpp"
#include "platform/signin/QrCode.hpp"

namespace pagepop::app {

using namespace pagepop::engine;

namespace {

// Both anchors are the same point, so position is an offset from that point and size is the full
// size, not an addition to a stretched parent.
RectTransform& place(SceneObject& o, Vec2 anchor, Vec2 position, Vec2 size) {
    RectTransform& rt = RectTransform::of(o);
    rt.setAnchors(anchor, anchor);
    rt.setAnchoredPosition(position);
    rt.setSizeDelta(size);
    return rt;
}

// The label's height follows the font: size 20 gives a box 32 high, size 44 one of 70.4.
TextLabel& addLabel(SceneObject& parent, const char* name, Vec2 position, float size, const std::string& text) {
    SceneObject& o = parent.createChild(name);
    place(o, {0.5f, 0.5f}, position, {620, size * 1.6f});
    TextLabel& l = o.addComponent<TextLabel>();
    l.setText(text);
    l.setFontSize(size);
    l.setAlignment(TextAnchor::MiddleCenter);
    l.setColor({0.1f, 0.1f, 0.15f, 1.0f});
    return l;
}

}  // namespace

DeviceCodePanel& DeviceCodePanel::build(SceneObject& parent) {
    SceneObject& root = parent.createChild("DeviceCodePanel");
    RectTransform& whole = RectTransform::of(root);
    // Anchors at opposite corners with a zero size delta make the root cover its parent.
    whole.setAnchors({0, 0}, {1, 1});
    whole.setSizeDelta({0, 0});
    DeviceCodePanel& c = root.addComponent<DeviceCodePanel>();

    SceneObject& box = root.createChild("Box");
    place(box, {0.5f, 0.5f}, {0, 0}, {680, 560});
    box.addComponent<UiImage>().setColor({1, 1, 1, 0.97f});
    addLabel(box, "Title", {0, 240}, 28, "Sign in on your phone");
    addLabel(box, "Hint", {0, 200}, 20, "Scan the code or open this address and enter the code:");
    c.addressLabel = &addLabel(box, "Address", {0, 160}, 24, "");
    c.codeLabel = &addLabel(box, "Code", {0, 110}, 44, "");
    SceneObject& qr = box.createChild("QrCode");
    place(qr, {0.5f, 0.5f}, {0, -110}, {300, 300});
    UiImage& image = qr.addComponent<UiImage>();
    image.setPreserveAspect(true);
    c.qrImage = &image;
    c.panel = box;
    // Only the box is hidden. The component sits on the root, which stays active; hiding that
    // instead would disable the component and end its subscriptions, so no prompt could open the
    // panel.
    box.setActive(false);
    return c;
}

// Without a service nothing is subscribed, and it is not tried again until the next enable.
void DeviceCodePanel::onEnable() {
    auto service = platform::AccountSignIn::defaultInstanceShared();
    if (!service) return;
    // The callbacks run on the service's worker, so they hold a weak queue and a handle, not this.
    // If the engine's queue has gone the event is dropped; if the component has gone the posted
    // call does nothing.
    std::weak_ptr<WorkQueue> queue = engine().workQueue();
    Handle<DeviceCodePanel> self(this);
    promptToken_ = service->onDevicePrompt.subscribe([queue, self](const platform::DevicePrompt& prompt) {
        // The prompt is captured by value because the reference may not outlive the event, while
        // the posted call runs later.
        if (auto q = queue.lock())
            q->post([self, prompt] {
                if (DeviceCodePanel* p = self.get()) p->show(prompt);
            });
    });
    endedToken_ = service->onDevicePromptEnded.subscribe([queue, self] {
        if (auto q = queue.lock())
            q->post([self] {
                if (DeviceCodePanel* p = self.get()) p->hidePrompt();
            });
    });
    // Held weakly, so the panel does not keep a replaced service alive.
    service_ = service;
}

void DeviceCodePanel::onDisable() {
    if (auto service = service_.lock()) {
        service->onDevicePrompt.unsubscribe(promptToken_);
        service->onDevicePromptEnded.unsubscribe(endedToken_);
    }
    service_.reset();
}

// Fills in the contents first and activates the panel last. Each handle may be empty, and its part
// is then skipped.
void DeviceCodePanel::show(const platform::DevicePrompt& prompt) {
    if (TextLabel* l = addressLabel.get()) l->setText(prompt.verificationUri);
    if (TextLabel* l = codeLabel.get()) l->setText(prompt.userCode);
    if (UiImage* image = qrImage.get()) {
        // The code holds the complete address, while the label shows the plain one that needs the
        // user code typed in. If no texture can be made, the sprite is cleared so that an earlier
        // prompt's code does not remain.
        auto qr = platform::QrCode::texture(prompt.verificationUriComplete, kQrModulePixels);
        if (qr)
            image->setSprite(Sprite::whole(std::make_shared<Texture>(std::move(*qr))));
        else
            image->setSprite(std::nullopt);
    }
    if (SceneObject* p = panel.get()) p->setActive(true);
}

void DeviceCodePanel::hidePrompt() {
    if (SceneObject* p = panel.get()) p->setActive(false);
}

}  // namespace pagepop::app
