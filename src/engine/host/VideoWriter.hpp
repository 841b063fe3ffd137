#pragma once
#include <filesystem>
#include <memory>

#include "engine/render/Texture.hpp"

namespace pagepop::engine {

// Writes rendered frames to an MP4 file: H.264 (yuv420p) through an ffmpeg child process
// fed raw RGB on a pipe, or, when ffmpeg cannot be started, MPEG-4 through OpenCV's
// writer. Frames are textures of the size given (row 0 at the bottom, RGB or RGBA).
class VideoWriter {
public:
    // Throws std::runtime_error when neither ffmpeg nor OpenCV can write `file`, and
    // std::invalid_argument for a size below 1 x 1 or a rate that is not positive.
    VideoWriter(const std::filesystem::path& file, int width, int height, double framesPerSecond);
    // Closes the file (see close()).
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // False, with an error line, for a frame of another size (it is dropped) or when the
    // encoder has gone (every later frame is dropped too, silently).
    bool write(const Texture& frame);
    // Finishes the file and waits for the encoder. True when every frame went in and the
    // encoder finished cleanly. Later calls return the same answer.
    bool close();

    [[nodiscard]] bool usesFfmpeg() const { return ffmpeg_; }
    [[nodiscard]] std::int64_t framesWritten() const { return frames_; }

private:
    struct Encoder;
    std::unique_ptr<Encoder> encoder_;
    int width_;
    int height_;
    std::int64_t frames_ = 0;
    bool ffmpeg_ = false;
    bool dropped_ = false;  // some frame did not go in
    bool failed_ = false;   // the encoder has gone
    bool closed_ = false;
    bool result_ = false;
};

}  // namespace pagepop::engine
