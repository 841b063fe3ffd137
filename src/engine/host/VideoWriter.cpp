/*
 * Turns rendered frames into a video file through one of two encoders behind the same write and
 * finish calls. The constructor tries an ffmpeg child first and falls back to OpenCV in the same
 * Encoder; an open pipe is what later tells write() which of them is in use. Each frame is checked
 * for size, reduced to RGB when it has alpha, then piped or flipped and handed to OpenCV. Any lost
 * frame is remembered in a flag that never clears, so close() can report whether the whole video
 * is complete.
 */
#include "engine/host/VideoWriter.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "engine/core/Log.hpp"

extern char** environ;

namespace pagepop::engine {
namespace {

// Writes all of `bytes` to a pipe; false once the reader has gone. SIGPIPE is held back for
// the call so that a dead encoder shows as an error here instead of ending the process.
bool writeAll(int fd, const std::uint8_t* bytes, std::size_t size) {
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    // The mask is changed for this thread only, and the old one is kept so that a caller who
    // already blocked SIGPIPE finds it still blocked afterwards.
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    bool ok = true;
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        // A pipe may take only part of a frame, so the loop goes on from the first byte not yet
        // taken.
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    // errno still belongs to the failed write here. With EPIPE a SIGPIPE is pending, and it must
    // be consumed before the mask is restored or it would be delivered at that moment. The zero
    // timeout keeps the wait from blocking.
    if (!ok && errno == EPIPE) {
        const timespec zero{0, 0};
        sigtimedwait(&pipeSignal, nullptr, &zero);  // drop the SIGPIPE this write raised
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return ok;
}

}  // namespace

// Owns the child process, the pipe's write end and the OpenCV writer. A value of -1 in child or
// pipe means there is none, which lets finish() run more than once, as it does when the destructor
// follows close().
struct VideoWriter::Encoder {
    pid_t child = -1;
    int pipe = -1;
    cv::VideoWriter opencv;
    std::vector<std::uint8_t> rgb;  // one frame of RGB24 for RGBA input

    ~Encoder() { finish(); }

    // Starts ffmpeg reading raw RGB (bottom row first, so it flips) from a pipe.
    bool startFfmpeg(const std::filesystem::path& file, int width, int height, double fps) {
        int fds[2];
        if (::pipe(fds) != 0) return false;
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        const std::string rate = std::to_string(fps);
        const std::string out = file.string();
        std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                                         "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", size, "-r", rate, "-i", "-",
                                         // yuv420p needs even sides
                                         "-vf", "vflip,pad=ceil(iw/2)*2:ceil(ih/2)*2", "-c:v", "libx264",
                                         "-pix_fmt", "yuv420p", "-movflags", "+faststart", out};
        // argv points into the strings of args, so args must stay unchanged until the spawn; the
        // list ends with a null pointer as exec requires.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child reads the pipe as its standard input. It must also close its copy of the write
        // end, or it would never see end of file when this process closes its own.
        posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        const int rc = posix_spawnp(&child, "ffmpeg", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[0]);
        if (rc != 0) {
            ::close(fds[1]);
            // A failed spawn may leave child unspecified, and finish() must not wait for it.
            child = -1;
            return false;
        }
        pipe = fds[1];
        return true;
    }

    bool startOpenCv(const std::filesystem::path& file, int width, int height, double fps) {
        return opencv.open(file.string(), cv::VideoWriter::fourcc('m', 'p', '4', 'v'), fps, cv::Size(width, height));
    }

    // Sends one frame; the caller has already checked its size. The pipe gets rows in texture
    // order because ffmpeg flips them, while OpenCV needs them flipped here.
    bool write(const Texture& frame) {
        const std::uint8_t* data = frame.pixels().data();
        std::size_t bytes = frame.pixels().size();
        if (frame.format() == TextureFormat::RGBA32) {
            // The Mat headers wrap existing memory without copying. The output already has the
            // right size and type, so cvtColor writes straight into rgb: 640 x 480 pixels give
            // 921600 bytes.
            const cv::Mat rgba(frame.height(), frame.width(), CV_8UC4, const_cast<std::uint8_t*>(data));
            rgb.resize(static_cast<std::size_t>(frame.width()) * static_cast<std::size_t>(frame.height()) * 3);
            cv::Mat out(frame.height(), frame.width(), CV_8UC3, rgb.data());
            cv::cvtColor(rgba, out, cv::COLOR_RGBA2RGB);
            data = rgb.data();
            bytes = rgb.size();
        }
        if (pipe >= 0) return writeAll(pipe, data, bytes);
        const cv::Mat in(frame.height(), frame.width(), CV_8UC3, const_cast<std::uint8_t*>(data));
        // Flipping into a separate Mat leaves the caller's texture unchanged, and the channels are
        // swapped because OpenCV's writer expects BGR.
        cv::Mat bgr;
        cv::flip(in, bgr, 0);  // row 0 of a texture is the bottom
        cv::cvtColor(bgr, bgr, cv::COLOR_RGB2BGR);
        opencv.write(bgr);
        return true;
    }

    // True when the encoder ended cleanly.
    bool finish() {
        // The pipe is closed before the wait, since end of file is what makes ffmpeg complete the
        // file and exit; waiting first would hang both processes.
        if (pipe >= 0) {
            ::close(pipe);
            pipe = -1;
        }
        if (child > 0) {
            int status = 0;
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            child = -1;
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        if (opencv.isOpened()) opencv.release();
        return true;
    }
};

VideoWriter::VideoWriter(const std::filesystem::path& file, int width, int height, double framesPerSecond)
    : encoder_(std::make_unique<Encoder>()), width_(width), height_(height) {
    if (width < 1 || height < 1) throw std::invalid_argument("video frames must be at least 1 x 1");
    // Written as a negated comparison so that NaN is refused too.
    if (!(framesPerSecond > 0)) throw std::invalid_argument("video frame rate must be positive");
    ffmpeg_ = encoder_->startFfmpeg(file, width, height, framesPerSecond);
    if (ffmpeg_) return;
    Log::warning("ffmpeg could not be started; writing " + file.filename().string() + " through OpenCV");
    if (!encoder_->startOpenCv(file, width, height, framesPerSecond))
        throw std::runtime_error("no video encoder could open " + file.string());
}

VideoWriter::~VideoWriter() { close(); }

bool VideoWriter::write(const Texture& frame) {
    if (closed_ || failed_) {
        dropped_ = true;
        return false;
    }
    if (frame.width() != width_ || frame.height() != height_) {
        Log::error("video frame of " + std::to_string(frame.width()) + " x " + std::to_string(frame.height()) +
                   " does not match the video's " + std::to_string(width_) + " x " + std::to_string(height_));
        // A wrong size loses only this frame; later ones of the right size are still taken, but
        // close() will return false.
        dropped_ = true;
        return false;
    }
    if (!encoder_->write(frame)) {
        Log::error("the video encoder stopped taking frames");
        failed_ = dropped_ = true;
        return false;
    }
    ++frames_;
    return true;
}

bool VideoWriter::close() {
    if (closed_) return result_;
    // Set before finishing, so that later writes are refused and the destructor's call returns the
    // stored result.
    closed_ = true;
    const bool finished = encoder_->finish();
    if (!finished) Log::error("the video encoder did not finish cleanly");
    result_ = finished && !dropped_;
    return result_;
}

}  // namespace pagepop::engine
