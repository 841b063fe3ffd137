/*
 * Chooses the picture for one house-ad load. pick() lists the files whose names fit the kind,
 * sorts them, decodes them and takes one by the turn number; readClickFile() adds the address
 * stored beside each picture, filtered through clickAddress(). The folder is read again at each
 * call, so a changed set of files counts from the next load on.
 */
#include "platform/ads/HouseAdCreatives.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "engine/core/Log.hpp"

namespace pagepop::platform {

using namespace pagepop::engine;
namespace {

std::string lower(std::string s) {
    // The parameter is unsigned char because std::tolower is undefined for negative values other
    // than EOF, which non-ASCII bytes are where char is signed.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Goes by the leading bytes, so a file of another type with a picture's extension is turned away
// before decoding.
bool isPngOrJpeg(const std::vector<std::uint8_t>& b) {
    static constexpr std::array<std::uint8_t, 8> png{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (b.size() >= png.size() && std::equal(png.begin(), png.end(), b.begin())) return true;
    return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
}

std::string readClickFile(const std::filesystem::path& creative) {
    std::filesystem::path file = creative;
    file.replace_extension(".url");
    std::error_code ec;
    // Having no click file is normal and stays silent; one that is there but refused is logged.
    if (!std::filesystem::is_regular_file(file, ec)) return {};
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Longer text is emptied, which the check below then refuses.
    if (text.size() > 2048) text.clear();
    std::string address = HouseAdCreatives::clickAddress(text);
    if (address.empty())
        Log::warning("House ad click address in " + file.filename().string() +
                     " refused: not one http:// or https:// address");
    return address;
}

}  // namespace

const char* HouseAdCreatives::prefix(Kind kind) { return kind == Kind::Banner ? "banner" : "interstitial"; }

std::string HouseAdCreatives::clickAddress(const std::string& text) {
    std::string s = text;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
    std::size_t start = 0;
    while (start < s.size() && (s[start] == ' ' || s[start] == '\t')) ++start;
    s.erase(0, start);
    const std::string l = lower(s);
    if (!l.starts_with("https://") && !l.starts_with("http://")) return {};
    // Only the ends were trimmed, so a space or line break left inside, as in a file of two lines,
    // fails here.
    const bool clean = std::all_of(s.begin(), s.end(), [](unsigned char c) { return c > 0x20 && c != 0x7F; });
    return clean && s.size() > 8 ? s : std::string{};
}

HouseAdCreatives::Pick HouseAdCreatives::pick(const std::filesystem::path& folder, Kind kind, std::size_t turn) {
    Pick out;
    if (folder.empty()) {
        out.error = "No house ads folder is set (ads.houseAdsFolder)";
        return out;
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        out.error = "House ads folder not found: " + folder.string();
        return out;
    }
    std::vector<std::filesystem::path> candidates;
    // With an error code a failing directory ends the loop instead of throwing, and the files
    // found so far are still used.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const std::string name = lower(it->path().filename().string());
        // Click files share the name, and so the prefix, of their picture; without this test each
        // would be logged as a refused picture.
        if (!name.starts_with(prefix(kind)) || lower(it->path().extension().string()) == ".url") continue;
        candidates.push_back(it->path());
    }
    // Directory order is unspecified; sorting makes a turn number mean the same picture as long as
    // the files stay the same.
    std::sort(candidates.begin(), candidates.end());

    // Pictures in name order; the turn picks among those that decode.
    std::vector<Creative> pictures;
    for (const auto& file : candidates) {
        const std::string ext = lower(file.extension().string());
        std::vector<std::uint8_t> bytes;
        // For other extensions the bytes stay empty, so the file is refused with a warning below.
        if (ext == ".png" || ext == ".jpg" || ext == ".jpeg") {
            std::ifstream in(file, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        std::optional<Texture> picture;
        if (isPngOrJpeg(bytes)) picture = Texture::loadImage(std::span<const std::uint8_t>(bytes), 2048);
        if (!picture) {
            Log::warning("House ad " + file.filename().string() + " refused: not a PNG or JPEG picture");
            continue;
        }
        pictures.push_back({file, readClickFile(file), std::move(*picture)});
    }
    if (pictures.empty()) {
        out.error = std::string("No fill: no ") + prefix(kind) + " picture in " + folder.string();
        return out;
    }
    // Three pictures and turn 4 give index 1. The list holds only decoded pictures, so a broken
    // file does not use up a turn.
    out.creative = std::move(pictures[turn % pictures.size()]);
    return out;
}

}  // namespace pagepop::platform
