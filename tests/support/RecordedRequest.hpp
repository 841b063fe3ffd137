#pragma once
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pagepop::test {

// A request as LoopbackServer received it.
struct RecordedRequest {
    // One part of a multipart/form-data body.
    struct Part {
        std::string name;
        std::string content;
        std::string fileName;     // empty for a text field
        std::string contentType;  // as sent; empty when the part had none
    };

    std::string method;
    std::string path;
    std::multimap<std::string, std::string> headers;  // names in lower case
    std::string body;         // the raw body, unless it was multipart
    std::vector<Part> parts;  // multipart bodies, in the order sent

    [[nodiscard]] std::optional<std::string> header(std::string_view lowerCaseName) const {
        auto it = headers.find(std::string(lowerCaseName));
        if (it == headers.end()) return std::nullopt;
        return it->second;
    }
    // The first part named `name`, or null.
    [[nodiscard]] const Part* part(std::string_view name) const {
        for (const Part& p : parts) {
            if (p.name == name) return &p;
        }
        return nullptr;
    }
};

}  // namespace pagepop::test
