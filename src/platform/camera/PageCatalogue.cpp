/*
 * Builds the list of pages from index.json; each entry passes a folder check,
 * PageDescription::load and a duplicate check by find before it is kept. The first fault throws,
 * so a caller gets either the complete list, in index order, or nothing.
 */
#include "platform/camera/PageCatalogue.hpp"

#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace pagepop::platform {

PageCatalogue PageCatalogue::load(const std::filesystem::path& pagesDir) {
    const auto indexFile = pagesDir / "index.json";
    const std::string source = indexFile.string();
    std::ifstream in(indexFile);
    if (!in) {
        throw std::runtime_error(source + ": cannot be read");
    }
    // With exceptions off, bad JSON yields a discarded value, so the error below can name the
    // file.
    auto index = nlohmann::json::parse(in, nullptr, false);
    if (index.is_discarded() || !index.is_object()) {
        throw std::runtime_error(source + ": not a JSON object");
    }
    if (!index.contains("format") || index["format"] != PageDescription::kFormat) {
        throw std::runtime_error(source + ": format: must be " + std::to_string(PageDescription::kFormat));
    }
    if (!index.contains("pages") || !index["pages"].is_array()) {
        throw std::runtime_error(source + ": pages: must be a list of page folder names");
    }

    PageCatalogue catalogue;
    for (const auto& entry : index["pages"]) {
        if (!entry.is_string() || entry.get<std::string>().empty()) {
            throw std::runtime_error(source + ": pages: every entry must be a folder name");
        }
        std::filesystem::path folder(entry.get<std::string>());
        // Names like "a/b" or "../a" have a parent path; a bare ".." has none and needs its own
        // test.
        if (folder.is_absolute() || folder.has_parent_path() || folder == "..") {
            throw std::runtime_error(source + ": pages: \"" + folder.string() + "\" must be a folder in " +
                                     pagesDir.string());
        }
        auto page = PageDescription::load(pagesDir / folder / "page.json");
        if (catalogue.find(page.name) != nullptr) {
            throw std::runtime_error(source + ": pages: two pages are called \"" + page.name + "\"");
        }
        catalogue.pages_.push_back(std::move(page));
    }
    return catalogue;
}

// The pointer leads into pages_ and lasts no longer than that list.
const PageDescription* PageCatalogue::find(std::string_view name) const {
    for (const auto& page : pages_) {
        if (page.name == name) {
            return &page;
        }
    }
    return nullptr;
}

}  // namespace pagepop::platform
