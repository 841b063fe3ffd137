#include "content/pagegen/PageModel.hpp"

namespace pagepop::platform {

cv::Vec3f PageModel::offsetOf(const std::string& parent) const {
    cv::Vec3f offset{0, 0, 0};
    std::string current = parent;
    // Bounded by the group count so a cycle in hand-made data cannot hang.
    for (std::size_t hops = 0; !current.empty() && hops <= groups.size(); ++hops) {
        const Group* found = nullptr;
        for (const auto& g : groups) {
            if (g.name == current) {
                found = &g;
            }
        }
        if (found == nullptr) {
            break;
        }
        offset += found->translation;
        current = found->parent;
    }
    return offset;
}

}  // namespace pagepop::platform
