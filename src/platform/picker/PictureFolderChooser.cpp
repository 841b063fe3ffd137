/*
 * Shows the image files of a folder as pages of buttons and reports one choice or a cancel. open()
 * reads the folder once, build() creates a fixed set of rows, and showPage() relabels or hides
 * those rows whenever the page changes. Row clicks and Cancel both end in finish(), which lets
 * only the first answer through. Files added to the folder after opening do not appear.
 */
#include "platform/picker/PictureFolderChooser.hpp"

#include <algorithm>
#include <cctype>

#include "engine/core/Engine.hpp"
#include "engine/core/SceneObject.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/TextLabel.hpp"
#include "engine/ui/UiImage.hpp"

namespace pagepop::platform {

using namespace pagepop::engine;

namespace {

constexpr float kRowHeight = 44;
constexpr float kRowGap = 8;
constexpr float kRowWidth = 560;

// Judges by name alone, without reading the file. The extension is lowercased first, so "A.JPG"
// passes; the unsigned char parameter matters because tolower is undefined for negative values.
bool isPictureName(const std::filesystem::path& p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".bmp" || ext == ".ppm" || ext == ".pgm" ||
           ext == ".pnm";
}

// Anchors and pivot both sit at the top centre, so y is the distance of the object's top edge from
// the parent's top, negative going down.
RectTransform& placeTop(SceneObject& o, float y, Vec2 size) {
    RectTransform& rt = RectTransform::of(o);
    rt.setAnchors({0.5f, 1.0f}, {0.5f, 1.0f});
    rt.setPivot({0.5f, 1.0f});
    rt.setAnchoredPosition({0, y});
    rt.setSizeDelta(size);
    return rt;
}

TextLabel& label(SceneObject& parent, const std::string& text, float size, Color colour) {
    SceneObject& o = parent.createChild("Label");
    RectTransform& rt = RectTransform::of(o);
    rt.setAnchors({0, 0}, {1, 1});
    // With stretched anchors the size is relative to the parent, so a label in a 560 wide row is
    // 544 wide.
    rt.setSizeDelta({-16, 0});
    TextLabel& l = o.addComponent<TextLabel>();
    l.setText(text);
    l.setFontSize(size);
    l.setAlignment(TextAnchor::MiddleLeft);
    l.setColor(colour);
    return l;
}

Button& button(SceneObject& parent, const std::string& name, const std::string& text, float y, Vec2 size) {
    SceneObject& o = parent.createChild(name);
    placeTop(o, y, size);
    o.addComponent<UiImage>().setColor({0.95f, 0.95f, 0.97f, 1.0f});
    label(o, text, 22, {0.1f, 0.1f, 0.15f, 1.0f});
    return o.addComponent<Button>();
}

}  // namespace

std::vector<std::filesystem::path> PictureFolderChooser::listPictures(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    // The error-code forms keep a bad folder from throwing: one that cannot be opened gives an
    // empty list, and a failure midway ends the listing with what was found so far.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // A separate code for each entry, so that one unreadable file is skipped without ending
        // the loop.
        std::error_code fileEc;
        if (it->is_regular_file(fileEc) && isPictureName(it->path())) out.push_back(it->path());
    }
    // Directory order is unspecified, and paging needs a stable one. The comparison is by
    // character code, so "B.png" comes before "a.png".
    std::sort(out.begin(), out.end());
    return out;
}

PictureFolderChooser& PictureFolderChooser::open(Engine& engine, const std::filesystem::path& folder, PathCallback done) {
    SceneObject& o = engine.createObject(kObjectName);
    RectTransform& rt = RectTransform::of(o);
    rt.setAnchors({0, 0}, {1, 1});
    rt.setSizeDelta({0, 0});
    auto& chooser = o.addComponent<PictureFolderChooser>();
    // build() chooses the title and enables "More" from files_, so the list has to be filled
    // before it runs.
    chooser.files_ = listPictures(folder);
    chooser.done_ = std::move(done);
    chooser.build();
    return chooser;
}

void PictureFolderChooser::build() {
    object().addComponent<UiImage>().setColor({0.12f, 0.12f, 0.16f, 0.92f});
    SceneObject& title = object().createChild("Title");
    placeTop(title, -24, {kRowWidth, 48});
    label(title, files_.empty() ? "No pictures in this folder" : "Choose a picture", 30, Color::white());

    for (std::size_t i = 0; i < kPerPage; ++i) {
        // Rows are 52 apart: row 0 starts at -90, row 1 at -142 and row 7 at -454.
        Button& b = button(object(), "Picture " + std::to_string(i), "", -90 - static_cast<float>(i) * (kRowHeight + kRowGap),
                           {kRowWidth, kRowHeight});
        // The handler keeps the row's position, not a file, because the same button stands for a
        // different file on each page.
        b.onClick.subscribe([this, i] { chooseRow(i); });
        rows_.push_back(b.object());
    }
    // With eight rows this is -90 - 416 - 12 = -518, just under the last row.
    const float bottom = -90 - static_cast<float>(kPerPage) * (kRowHeight + kRowGap) - 12;
    Button& more = button(object(), "More", "More", bottom, {kRowWidth / 2 - 8, kRowHeight});
    // Each half button is 272 wide and centred 144 from the middle, so the pair spans the full 560
    // of a row with a gap of 16.
    RectTransform::of(more.object()).setAnchoredPosition({-kRowWidth / 4 - 4, bottom});
    more.onClick.subscribe([this] { nextPage(); });
    more.setInteractable(files_.size() > kPerPage);
    Button& cancelButton = button(object(), "Cancel", "Cancel", bottom, {kRowWidth / 2 - 8, kRowHeight});
    RectTransform::of(cancelButton.object()).setAnchoredPosition({kRowWidth / 4 + 4, bottom});
    cancelButton.onClick.subscribe([this] { cancel(); });
    showPage();
}

void PictureFolderChooser::showPage() {
    // With 10 files, page 1 starts at index 8: rows 0 and 1 show files 8 and 9, and rows 2 to 7
    // are hidden.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        SceneObject* row = rows_[i].get();
        if (!row) continue;
        const std::size_t index = firstShown() + i;
        row->setActive(index < files_.size());
        if (index < files_.size()) {
            if (auto* l = row->getComponentInChildren<TextLabel>(true)) l->setText(files_[index].filename().string());
        }
    }
}

void PictureFolderChooser::chooseRow(std::size_t row) {
    const std::size_t index = firstShown() + row;
    // On a short last page a row can lie past the end of the list; such a call is ignored and the
    // chooser stays open.
    if (row >= kPerPage || index >= files_.size()) return;
    finish(files_[index].string());
}

void PictureFolderChooser::nextPage() {
    if (files_.size() <= kPerPage) return;
    // Rounds up so that a partly filled page counts: 17 files give 24 / 8 = 3 pages, and "More" on
    // page 2 wraps to page 0.
    const std::size_t pages = (files_.size() + kPerPage - 1) / kPerPage;
    page_ = (page_ + 1) % pages;
    showPage();
}

void PictureFolderChooser::cancel() { finish(std::nullopt); }

void PictureFolderChooser::finish(const std::optional<std::string>& path) {
    // Whichever answer comes first wins, so a second click or a cancel after a choice cannot call
    // the callback again.
    if (finished_) return;
    finished_ = true;
    object().destroy();
    if (done_) done_(path);
}

}  // namespace pagepop::platform
