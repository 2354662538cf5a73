#pragma once
// The speech engine: espeak-ng synthesises ahead on a worker thread, the sound goes to an
// AudioOutput, and word and end-of-stream events reach a SpeechSink at the moment their sound
// plays. Texts are GBK. espeak-ng is one state per process: every engine serialises its use
// of it, and the voice, rate and volume are applied afresh for each piece of text.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "voice/audiooutput.h"
#include "voice/speaker.h"

namespace lumo {

struct VoiceInfo {
    std::string name;        // as espeak-ng names it ("Chinese (Mandarin, latin as English)")
    std::string language;    // first language code ("cmn")
    std::string identifier;  // file below espeak-ng-data/voices ("sit/cmn")
};

// Receives the events of the engine, on the engine's dispatch thread. `stream` is the number
// speak() returned. The window side forwards them to the GUI thread with a queued call; a
// receiver there ignores events of a stream it no longer waits for (one purged meanwhile).
class SpeechSink {
  public:
    virtual ~SpeechSink() = default;
    // A word starts to sound: `position` counts characters of the spoken text from 0 (as
    // getlenxx takes it), `length` is its length in characters.
    virtual void onWord(int stream, int position, int length) = 0;
    // All sound of the stream has played (also for a text with nothing to say).
    virtual void onEndStream(int stream) = 0;
};

class SpeechEngine : public Speaker {
  public:
    struct Options {
        double clockSpeed = 1.0;   // for the silent clock made when no output is given
        std::string dataPath;      // espeak-ng-data folder; empty: the installed one. espeak-ng
                                   // starts once per process, with the first engine's folder.
        double aheadSeconds = 30;  // how much sound synthesis may run ahead of playback
    };

    // `output` may be null: the engine then runs on a silent clock. `sink` may be null.
    SpeechEngine(std::unique_ptr<AudioOutput> output, SpeechSink* sink, Options options);
    explicit SpeechEngine(std::unique_ptr<AudioOutput> output = nullptr,
                          SpeechSink* sink = nullptr);
    ~SpeechEngine() override;
    SpeechEngine(const SpeechEngine&) = delete;
    SpeechEngine& operator=(const SpeechEngine&) = delete;

    void setSink(SpeechSink* sink);

    // The installed voices, Chinese ones first (Mandarin "cmn" at index 0), then the rest in
    // espeak-ng's order. Empty when no voice is installed.
    const std::vector<VoiceInfo>& voices() const { return voices_; }
    // The same list without an engine (the settings dialog). espeak-ng starts here when no
    // engine has started it yet, with this data folder (empty: the installed one).
    static std::vector<VoiceInfo> installedVoices(const std::string& dataPath = {});
    // Selects the voice at this index; false (and the voice unchanged) when there is none.
    bool setVoice(int index) override;
    int voiceCount() const override { return static_cast<int>(voices_.size()); }
    int voice() const { return voice_; }
    // -10..10, clamped; 0 is espeak-ng's normal speed.
    void setRate(int rate) override;
    int rate() const { return rate_; }
    // 0..100, clamped.
    void setVolume(int volume) override;
    int volume() const { return volume_; }
    // Words per minute espeak-ng is given for a rate.
    static int wordsPerMinute(int rate);

    // Queues a GBK text with the current voice, rate and volume and returns its stream number
    // (from 1, growing), or 0 when no voice is installed (nothing is spoken then). Always
    // asynchronous.
    int speak(std::string_view gbk, unsigned flags = SpeakAsync) override;
    // Drops everything queued and sounding; no further event of those streams is delivered.
    void purge() override;
    void pause() override;
    void resume() override;
    bool paused() const { return paused_; }
    // True while a stream is queued, synthesised or sounding.
    bool speaking();
    // Waits until everything queued is synthesised: its sound handed to the output, its events
    // waiting for their sound. False when that takes longer than `timeout`.
    bool waitSynthesised(std::chrono::milliseconds timeout);

    int sampleRate() const { return format_.sampleRate; }

  private:
    struct Job;
    struct Event {
        std::int64_t frame;
        int stream;
        int position;  // -1: end of stream
        int length;
        std::uint64_t gen;
    };
    class Synth;

    void workerLoop();
    void dispatchLoop();
    void synthesise(Job& job);
    void purgeLocked();

    std::unique_ptr<AudioOutput> out_;
    PcmFormat format_;
    Options opt_;
    std::vector<VoiceInfo> voices_;
    std::atomic<int> voice_{0};
    std::atomic<int> rate_{0};
    std::atomic<int> volume_{100};
    std::atomic<bool> paused_{false};

    std::mutex mu_;  // the queue, the timeline, written_ and gen_
    std::condition_variable cv_;
    std::deque<std::shared_ptr<Job>> jobs_;
    std::deque<Event> timeline_;
    std::int64_t written_ = 0;
    std::atomic<std::uint64_t> gen_{0};
    int nextStream_ = 1;
    bool working_ = false;          // the worker holds a job
    std::uint64_t workingGen_ = 0;  // of that job
    bool quit_ = false;

    std::recursive_mutex deliverMu_;  // held while events go out, so purge waits for them
    SpeechSink* sink_ = nullptr;

    std::thread worker_;
    std::thread dispatcher_;
};

}  // namespace lumo
