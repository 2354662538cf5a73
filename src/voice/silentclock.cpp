/*
 * Keeps a play position that moves with elapsed time, as a sound card would, while the samples
 * themselves are dropped. Every public method takes mu_, and those that read or change the play
 * state first call advance(), which brings pos_ up to the present. That way a pause, resume or
 * write splits time at the moment it happens. start and stop reset both counts to zero.
 */
#include "voice/silentclock.h"

#include <algorithm>

namespace lumo {

void SilentClockOutput::advance() {
    const auto now = now_();
    if (!paused_ && pos_ < static_cast<double>(written_)) {
        const double dt = std::chrono::duration<double>(now - last_).count();
        // Capped at written_ so a dry output stands still: with 1000 frames written at 22050 Hz
        // and speed 1, half a second later pos_ is 1000, not 11025.
        pos_ = std::min(static_cast<double>(written_), pos_ + dt * rate_ * speed_);
    }
    last_ = now;
}

bool SilentClockOutput::start(const PcmFormat& format) {
    std::lock_guard lk(mu_);
    // A format without a positive rate falls back to 22050 frames per second.
    rate_ = format.sampleRate > 0 ? format.sampleRate : 22050;
    paused_ = false;
    pos_ = 0;
    written_ = 0;
    last_ = now_();
    return true;
}

void SilentClockOutput::write(const std::int16_t*, std::size_t frames) {
    std::lock_guard lk(mu_);
    advance();  // a dry spell is not banked: new sound starts playing now
    written_ += static_cast<std::int64_t>(frames);
}

void SilentClockOutput::pause() {
    std::lock_guard lk(mu_);
    advance();
    paused_ = true;
}

void SilentClockOutput::resume() {
    std::lock_guard lk(mu_);
    advance();
    paused_ = false;
}

void SilentClockOutput::stop() {
    std::lock_guard lk(mu_);
    pos_ = 0;
    written_ = 0;
    last_ = now_();
}

std::int64_t SilentClockOutput::playedFrames() {
    std::lock_guard lk(mu_);
    advance();
    return static_cast<std::int64_t>(pos_);
}

std::int64_t SilentClockOutput::writtenFrames() {
    std::lock_guard lk(mu_);
    return written_;
}

bool SilentClockOutput::paused() {
    std::lock_guard lk(mu_);
    return paused_;
}

}  // namespace lumo
