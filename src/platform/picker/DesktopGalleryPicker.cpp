/*
 * Picks one image file by one of two routes: a zenity child process when that is enabled and
 * usable, or the chooser function given in the options. The zenity route waits on a detached
 * thread and answers through the main work queue, while the other route is simply handed the
 * starting folder and the callback. pickImage returns Granted on both, so the outcome reaches the
 * caller only through the callback.
 */
#include "platform/picker/DesktopGalleryPicker.hpp"

#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "engine/core/Log.hpp"
#include "engine/host/OpenContext.hpp"
#include "platform/picker/ChildProcess.hpp"

namespace pagepop::platform {

using namespace pagepop::engine;

namespace {

// Drops the newline that command-line tools put after their answer: "/a/b.png\n" gives "/a/b.png".
// Text without a newline comes back whole.
std::string firstLine(const std::string& text) {
    const auto end = text.find('\n');
    return end == std::string::npos ? text : text.substr(0, end);
}

}  // namespace

DesktopGalleryPicker::DesktopGalleryPicker(Options options) : options_(std::move(options)) {
    // Checked once here because pickImage posts through the queue without testing it.
    if (!options_.mainQueue) throw std::invalid_argument("the gallery picker needs the main thread's work queue");
}

bool DesktopGalleryPicker::desktopChooserAvailable() { return engine::displayAvailable() && ChildProcess::find("zenity").has_value(); }

std::filesystem::path DesktopGalleryPicker::picturesFolder() const {
    if (!options_.picturesFolder.empty()) return options_.picturesFolder;
    if (ChildProcess::find("xdg-user-dir")) {
        const auto r = ChildProcess::run({"xdg-user-dir", "PICTURES"});
        const std::string line = firstLine(r.output);
        // The tool's answer counts only if it names an existing directory; otherwise the search
        // goes on to HOME.
        if (r.exitCode == 0 && !line.empty() && std::filesystem::is_directory(line)) return line;
    }
    const char* home = std::getenv("HOME");
    // This last choice is not checked for existence, and without HOME it is "./Pictures", relative
    // to the working directory.
    return std::filesystem::path(home ? home : ".") / "Pictures";
}

PickerPermission DesktopGalleryPicker::pickImage(PathCallback callback, const std::string& title,
                                                 const std::string& /*mimeType*/) {
    if (options_.useDesktopChooser && desktopChooserAvailable()) {
        std::vector<std::string> argv = {"zenity", "--file-selection",
                                         "--title=" + (title.empty() ? std::string("Choose a picture") : title),
                                         "--file-filter=Pictures | *.png *.PNG *.jpg *.JPG *.jpeg *.JPEG *.bmp *.ppm *.pgm *.pnm"};
        // The chooser blocks until the user answers, so it waits on a thread of its own; the
        // answer goes to the main thread (or nowhere, if the app has ended by then).
        std::weak_ptr<WorkQueue> queue = options_.mainQueue;
        // The thread gets copies of the arguments and the queue and never touches the picker,
        // which may be destroyed while the chooser is still open.
        std::thread([argv, queue, callback = std::move(callback)] {
            const auto r = ChildProcess::run(argv);
            std::optional<std::string> path;
            const std::string line = firstLine(r.output);
            // zenity exits with a non-zero code on cancel, so path stays unset and the callback
            // gets none.
            if (r.exitCode == 0 && !line.empty()) path = line;
            if (auto q = queue.lock()) q->post([callback, path] { callback(path); });
        }).detach();
        return PickerPermission::Granted;
    }
    if (!options_.ownChooser) {
        Log::error("No picture chooser is available");
        // Having no chooser is reported like a cancel, by a callback without a path, and it takes
        // the queue as the zenity answer does.
        options_.mainQueue->post([callback] { callback(std::nullopt); });
        return PickerPermission::Granted;
    }
    options_.ownChooser(picturesFolder(), std::move(callback));
    return PickerPermission::Granted;
}

}  // namespace pagepop::platform
