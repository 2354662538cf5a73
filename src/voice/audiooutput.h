#pragma once
// Where the speech engine's sound goes. Implementations are called from the engine's threads
// (write from the synthesis worker, the rest from whichever thread speaks, pauses or purges)
// and must be safe for that.
#include <cstddef>
#include <cstdint>

namespace lumo {

// Signed 16-bit PCM, interleaved.
struct PcmFormat {
    int sampleRate = 22050;
    int channels = 1;
};

class AudioOutput {
  public:
    virtual ~AudioOutput() = default;
    // Prepares for sound of this format; position 0, nothing queued, not paused.
    virtual bool start(const PcmFormat& format) = 0;
    // Queues frames after those already queued; never blocks for playback.
    virtual void write(const std::int16_t* samples, std::size_t frames) = 0;
    // Holds playback and the position; resume goes on where it stopped.
    virtual void pause() = 0;
    virtual void resume() = 0;
    // Drops everything queued and sets the position back to 0; later writes play at once
    // (unless paused).
    virtual void stop() = 0;
    // Frames played since start or the last stop; never more than were written.
    virtual std::int64_t playedFrames() = 0;
};

}  // namespace lumo
