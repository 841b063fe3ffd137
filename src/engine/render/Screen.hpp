#pragma once

namespace pagepop::engine {

// The size of the screen (the rendered frame) in pixels. The renderer sets it when its
// surface is made or resized; tests set it directly.
class Screen {
public:
    [[nodiscard]] static int width() { return width_; }
    [[nodiscard]] static int height() { return height_; }
    static void setSize(int width, int height) {
        width_ = width;
        height_ = height;
    }

private:
    static inline int width_ = 1280;
    static inline int height_ = 720;
};

}  // namespace pagepop::engine
