#pragma once
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/camera/PageDescription.hpp"

namespace pagepop::platform {

// The bundled pages: index.json in the pages folder lists page folders by name, each with
// its page.json. Adding a page is adding a folder and a line, without a rebuild.
class PageCatalogue {
public:
    // Reads `pagesDir`/index.json and every listed page. Throws std::runtime_error naming the
    // file and field on a missing file, bad JSON, a bad page or two pages with one name.
    [[nodiscard]] static PageCatalogue load(const std::filesystem::path& pagesDir);

    [[nodiscard]] const std::vector<PageDescription>& pages() const { return pages_; }
    // The page called `name`, or nullptr.
    [[nodiscard]] const PageDescription* find(std::string_view name) const;

private:
    std::vector<PageDescription> pages_;
};

}  // namespace pagepop::platform
