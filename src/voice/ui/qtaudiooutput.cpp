/*
 * Plays signed 16-bit PCM through a Qt audio sink in push mode. Any thread may call write, which
 * appends samples to a mutex-guarded vector. A 10 ms timer on the owning thread runs feed, which
 * copies whole frames from head_ into the sink's QIODevice. start, pause, resume and stop clear or
 * flag the shared counters under the lock at once, but their sink calls go through post so they
 * run on the owning thread. playedFrames reports an estimate that feed only raises: frames pushed
 * minus frames still queued inside the sink.
 */
#include "voice/ui/qtaudiooutput.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <algorithm>

namespace lumo {

std::unique_ptr<QtAudioOutput> QtAudioOutput::create() {
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) return nullptr;
    return std::make_unique<QtAudioOutput>(device);
}

QtAudioOutput::QtAudioOutput(const QAudioDevice& device) : device_(device) {
    timer_ = new QTimer(this);
    timer_->setInterval(10);
    connect(timer_, &QTimer::timeout, this, &QtAudioOutput::feed);
}

QtAudioOutput::~QtAudioOutput() {
    if (sink_) sink_->stop();
}

template <typename F>
void QtAudioOutput::post(F fn) {
    if (QThread::currentThread() == thread())
        fn();
    else
        QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

bool QtAudioOutput::start(const PcmFormat& format) {
    QAudioFormat f;
    f.setSampleRate(format.sampleRate);
    f.setChannelCount(format.channels);
    f.setSampleFormat(QAudioFormat::Int16);
    if (!device_.isFormatSupported(f)) return false;
    // Two bytes per sample, and a channel count below 1 counts as 1, so mono gives 2 bytes per
    // frame and stereo gives 4.
    bytesPerFrame_ = 2 * std::max(1, format.channels);
    {
        std::lock_guard lk(mu_);
        buffer_.clear();
        head_ = 0;
        pushed_ = written_ = 0;
        played_ = 0;
        paused_ = false;
    }
    // The old sink is deleted and a new one is built for the new format; the timer then starts
    // feeding it.
    post([this, f] {
        delete sink_;
        sink_ = new QAudioSink(device_, f, this);
        io_ = sink_->start();
        timer_->start();
    });
    return true;
}

void QtAudioOutput::write(const std::int16_t* samples, std::size_t frames) {
    std::lock_guard lk(mu_);
    // n counts samples, not frames: 100 stereo frames with bytesPerFrame_ 4 append 200 values.
    const std::size_t n = frames * static_cast<std::size_t>(bytesPerFrame_ / 2);
    buffer_.insert(buffer_.end(), samples, samples + n);
    written_ += static_cast<std::int64_t>(frames);
}

void QtAudioOutput::pause() {
    {
        std::lock_guard lk(mu_);
        paused_ = true;
    }
    post([this] {
        if (sink_) sink_->suspend();
    });
}

void QtAudioOutput::resume() {
    {
        std::lock_guard lk(mu_);
        paused_ = false;
    }
    post([this] {
        if (sink_) sink_->resume();
    });
}

void QtAudioOutput::stop() {
    {
        std::lock_guard lk(mu_);
        buffer_.clear();
        head_ = 0;
        pushed_ = written_ = 0;
        played_ = 0;
    }
    // Restarting the sink drops what it still holds.
    post([this] {
        if (!sink_) return;
        sink_->stop();
        io_ = sink_->start();
        // pause and resume set paused_ under the lock from other threads; a paused output's
        // restarted sink is suspended again.
        std::lock_guard lk(mu_);
        if (paused_) sink_->suspend();
    });
}

// Reads the atomic without taking mu_, so any thread may poll it while feed raises it.
std::int64_t QtAudioOutput::playedFrames() { return played_; }

void QtAudioOutput::feed() {
    if (!sink_ || !io_) return;
    std::lock_guard lk(mu_);
    if (!paused_) {
        // n is the smaller of the queued bytes and the sink's free space, rounded down to whole
        // frames. With 4-byte frames, 1500 bytes queued and 998 free gives 996.
        const qsizetype free = sink_->bytesFree();
        const std::size_t have = (buffer_.size() - head_) * 2;
        const std::size_t n =
            std::min<std::size_t>(have, static_cast<std::size_t>(std::max<qsizetype>(0, free))) /
            static_cast<std::size_t>(bytesPerFrame_) * static_cast<std::size_t>(bytesPerFrame_);
        if (n > 0) {
            const qint64 done = io_->write(reinterpret_cast<const char*>(buffer_.data() + head_),
                                           static_cast<qint64>(n));
            if (done > 0) {
                // write may take fewer bytes than offered; head_ moves by samples (bytes / 2) and
                // pushed_ by the whole frames actually taken.
                head_ += static_cast<std::size_t>(done) / 2;
                pushed_ += done / bytesPerFrame_;
            }
        }
        if (head_ > 1 << 20) {  // keep the buffer from growing without end
            // The consumed front is erased only after more than 1,048,576 samples, so the costly
            // erase stays rare.
            buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(head_));
            head_ = 0;
        }
    }
    // Played: what the sink took minus what still waits in its own buffer.
    const qsizetype waiting = std::max<qsizetype>(0, sink_->bufferSize() - sink_->bytesFree());
    // Clamped to 0..written_. For example, 1000 frames pushed with 400 still waiting gives 600.
    // played_ never goes back, even if the sink's queue grows between ticks.
    const std::int64_t est =
        std::clamp<std::int64_t>(pushed_ - waiting / bytesPerFrame_, 0, written_);
    if (est > played_) played_ = est;
}

}  // namespace lumo
