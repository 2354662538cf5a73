#pragma once
// The speech engine's sound through Qt Multimedia (QAudioSink, push mode). The sink lives on
// the thread that creates this object, which must run an event loop (the GUI thread); the
// engine's threads hand it sound through a locked buffer that a 10 ms timer feeds to the sink.
#include <QAudioDevice>
#include <QObject>
#include <QPointer>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "voice/audiooutput.h"

class QAudioSink;
class QIODevice;
class QTimer;

namespace lumo {

class QtAudioOutput : public QObject, public AudioOutput {
    Q_OBJECT
  public:
    // Null when the system has no audio output (no sound server): use the silent clock then.
    static std::unique_ptr<QtAudioOutput> create();
    explicit QtAudioOutput(const QAudioDevice& device);
    ~QtAudioOutput() override;

    bool start(const PcmFormat& format) override;
    void write(const std::int16_t* samples, std::size_t frames) override;
    void pause() override;
    void resume() override;
    void stop() override;
    std::int64_t playedFrames() override;

  private:
    // Runs fn on this object's thread: at once when called there, else queued.
    template <typename F>
    void post(F fn);
    void feed();  // timer: buffer -> sink, and the played position

    QAudioDevice device_;
    QAudioSink* sink_ = nullptr;
    QPointer<QIODevice> io_;
    QTimer* timer_ = nullptr;
    int bytesPerFrame_ = 2;

    std::mutex mu_;
    std::vector<std::int16_t> buffer_;  // frames written, not yet pushed (from head_)
    std::size_t head_ = 0;
    std::int64_t pushed_ = 0;   // frames handed to the sink since the last stop
    std::int64_t written_ = 0;  // frames written since the last stop
    std::atomic<std::int64_t> played_{0};
    bool paused_ = false;
};

}  // namespace lumo
