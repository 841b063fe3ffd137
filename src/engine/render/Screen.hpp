#pragma once

namespace pagepop::engine {

// The size of the screen (the rendered frame) in pixels, the one place that holds it: the
// renderer asks for its size here when its surface is made or resized, the AR camera asks
// for the picture's size, tests set it directly, and the renderer's frame follows it at the
// next render.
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
