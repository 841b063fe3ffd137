/*
 * Appends form parts, each holding its content in a freshly allocated shared string, and picks the
 * content type a part reports.
 */
#include "platform/http/HttpForm.hpp"

namespace pagepop::platform {

std::string_view HttpForm::Part::sentContentType() const {
    if (!isFile) return {};
    return contentType.empty() ? defaultFileContentType : std::string_view(contentType);
}

void HttpForm::addField(std::string name, std::string value) {
    parts_.push_back(Part{std::move(name), std::make_shared<const std::string>(std::move(value)), false, {}, {}});
}

void HttpForm::addFile(std::string name, std::span<const std::uint8_t> data, std::string fileName,
                       std::string contentType) {
    // The span's bytes are copied here, so the caller's buffer may go away once this returns.
    parts_.push_back(Part{std::move(name), std::make_shared<const std::string>(data.begin(), data.end()), true,
                          std::move(fileName), std::move(contentType)});
}

}  // namespace pagepop::platform
