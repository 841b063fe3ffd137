#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pagepop::platform {

// A form sent as multipart/form-data: text fields and file parts, in the order added. Copies
// of a form share the bytes of its parts, which never change once added, so sending the same
// form again (or many times at once) copies no file data.
class HttpForm {
public:
    // What a file part without a content type of its own is sent as.
    static constexpr std::string_view defaultFileContentType = "application/octet-stream";

    struct Part {
        std::string name;
        std::shared_ptr<const std::string> content;  // the field's text or the file's bytes
        bool isFile = false;
        std::string fileName;     // file parts; sent as given (libcurl leaves out an empty one)
        std::string contentType;  // file parts; empty means defaultFileContentType

        [[nodiscard]] const std::string& data() const { return *content; }
        // The content type sent for this part; empty for a text field.
        [[nodiscard]] std::string_view sentContentType() const;
    };

    void addField(std::string name, std::string value);
    void addFile(std::string name, std::span<const std::uint8_t> data, std::string fileName,
                 std::string contentType = {});

    [[nodiscard]] const std::vector<Part>& parts() const { return parts_; }

private:
    std::vector<Part> parts_;
};

}  // namespace pagepop::platform
