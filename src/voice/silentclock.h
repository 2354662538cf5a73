#pragma once
// An audio output that plays nothing but keeps time as a sound card would: the position runs
// at the sample rate times `speed` while written sound is waiting, stands still when it runs
// dry or is paused. Used where no sound device exists, and by tests sped up.
#include <chrono>
#include <functional>
#include <mutex>

#include "voice/audiooutput.h"

namespace lumo {

class SilentClockOutput : public AudioOutput {
  public:
    using Clock = std::chrono::steady_clock;
    // Where the time comes from: the steady clock, or a time a test moves by hand.
    using Now = std::function<Clock::time_point()>;

    explicit SilentClockOutput(double speed = 1.0, Now now = Clock::now)
        : speed_(speed > 0 ? speed : 1.0), now_(std::move(now)), last_(now_()) {}

    bool start(const PcmFormat& format) override;
    void write(const std::int16_t* samples, std::size_t frames) override;
    void pause() override;
    void resume() override;
    void stop() override;
    std::int64_t playedFrames() override;

    // Frames written since start or the last stop (for tests).
    std::int64_t writtenFrames();
    bool paused();

  private:
    void advance();  // with mu_ held

    std::mutex mu_;
    const double speed_;
    const Now now_;
    int rate_ = 22050;
    bool paused_ = false;
    double pos_ = 0;
    std::int64_t written_ = 0;
    Clock::time_point last_;
};

}  // namespace lumo
