// Speaking a chapter: time to the first word event and synthesis speed, through the engine
// and through bare espeak-ng (one espeak_Synth call on the whole text) in the same run.
#include <benchmark/benchmark.h>
#include <espeak-ng/speak_lib.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "base/gbk.h"
#include "support/chapter_text.h"
#include "support/timing.h"
#include "voice/silentclock.h"
#include "voice/speechengine.h"
#include "voice/voicetext.h"

namespace {

using lumo::bench::chapterText;
using lumo::bench::Clock;

// Collects engine callbacks for the benchmark thread, which waits on cv under mu. wordOf and endOf
// hold the number speak returned for the last utterance that reached its first word or its end, so
// a predicate comparing them with speak's result ignores events from earlier utterances.
struct Waiter : lumo::SpeechSink {
    std::mutex mu;
    std::condition_variable cv;
    int wordOf = 0, endOf = 0;
    // Stamped inside the callback, so a measured time leaves out how long the waiting thread takes
    // to wake.
    Clock::time_point firstWord;
    void onWord(int s, int, int) override {
        std::lock_guard lk(mu);
        // Only the first word event of each utterance counts; later words of the same utterance
        // leave wordOf and firstWord as they are.
        if (wordOf != s) {
            wordOf = s;
            firstWord = Clock::now();
            cv.notify_all();
        }
    }
    void onEndStream(int s) override {
        std::lock_guard lk(mu);
        endOf = s;
        cv.notify_all();
    }
};

// Plays instantly: synthesis is never held back by playback.
class Instant : public lumo::AudioOutput {
  public:
    bool start(const lumo::PcmFormat&) override { return true; }
    // Counts frames instead of playing them, so write returns at once and playedFrames reports
    // everything written since the last stop.
    void write(const std::int16_t*, std::size_t n) override {
        frames_ += static_cast<std::int64_t>(n);
    }
    void pause() override {}
    void resume() override {}
    void stop() override { frames_ = 0; }
    std::int64_t playedFrames() override { return frames_; }
    std::atomic<std::int64_t> frames_{0};
};

// "朗读": prepare the chapter and speak it, on a real-time silent clock, until its first word.
void BM_FirstWord_Engine(benchmark::State& state) {
    Waiter w;
    lumo::SpeechEngine engine(std::make_unique<lumo::SilentClockOutput>(1.0), &w);
    for (auto _ : state) {
        const auto t0 = Clock::now();
        // voicetext runs inside the timed span, so preparing the chapter counts toward the time to
        // the first word.
        const int s = engine.speak(lumo::voicetext(chapterText()), lumo::SpeakPurgeBeforeSpeak);
        std::unique_lock lk(w.mu);
        w.cv.wait(lk, [&] { return w.wordOf == s; });
        state.SetIterationTime(std::chrono::duration<double>(w.firstWord - t0).count());
    }
    // Stops whatever the last iteration left speaking before the engine is destroyed.
    engine.purge();
}
BENCHMARK(BM_FirstWord_Engine)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The same after another voice was used, so Mandarin is loaded again first.
void BM_FirstWord_EngineVoiceReload(benchmark::State& state) {
    Waiter w;
    lumo::SpeechEngine engine(std::make_unique<Instant>(), &w);
    // Index of the first voice whose language is en-gb, used to make the engine switch voices
    // before each timed run; with no such voice, other ends at voiceCount.
    int other = 0;
    while (other < engine.voiceCount() && engine.voices()[other].language != "en-gb") ++other;
    for (auto _ : state) {
        engine.setVoice(other);
        int s = engine.speak("a", lumo::SpeakPurgeBeforeSpeak);
        {
            // The scope releases mu before the timed speak, and waiting on endOf lets the short
            // utterance finish in the other voice, so the timed run starts with a switch back to
            // voice 0.
            std::unique_lock lk(w.mu);
            w.cv.wait(lk, [&] { return w.endOf == s; });
        }
        engine.setVoice(0);
        const auto t0 = Clock::now();
        s = engine.speak(lumo::voicetext(chapterText()), lumo::SpeakPurgeBeforeSpeak);
        std::unique_lock lk(w.mu);
        w.cv.wait(lk, [&] { return w.wordOf == s; });
        state.SetIterationTime(std::chrono::duration<double>(w.firstWord - t0).count());
    }
    engine.purge();
}
BENCHMARK(BM_FirstWord_EngineVoiceReload)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// The whole chapter through the engine into an output that plays at once.
void BM_Synthesis_Engine(benchmark::State& state) {
    Waiter w;
    auto out = std::make_unique<Instant>();
    // The raw pointer is taken before the output moves into the engine, so its frame count can
    // still be read after each utterance ends.
    Instant* o = out.get();
    lumo::SpeechEngine engine(std::move(out), &w);
    double audio = 0, wall = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const int s = engine.speak(lumo::voicetext(chapterText()), lumo::SpeakPurgeBeforeSpeak);
        std::unique_lock lk(w.mu);
        w.cv.wait(lk, [&] { return w.endOf == s; });
        const double dt = std::chrono::duration<double>(Clock::now() - t0).count();
        // Seconds of audio are frames over the engine's sample rate; for example, 2,205,000 frames
        // at 22050 Hz give 100 s.
        audio += static_cast<double>(o->frames_) / engine.sampleRate();
        wall += dt;
        state.SetIterationTime(dt);
    }
    // audio_s is the mean audio length per iteration, and x_realtime is audio seconds per wall
    // second; for example, 300 s of audio made in 3 s gives 100.
    state.counters["audio_s"] = audio / static_cast<double>(state.iterations());
    state.counters["x_realtime"] = audio / wall;
}
BENCHMARK(BM_Synthesis_Engine)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Bare espeak-ng: one synchronous espeak_Synth of the whole chapter text (UTF-8).
struct Bare {
    // cb is handed to espeak-ng as a plain function pointer, so its state lives in statics; run
    // resets frames and seen before each synthesis so runs do not add up.
    static inline long frames = 0;
    static inline bool stopAtWord = false;
    static inline Clock::time_point firstWord;
    static inline bool seen = false;
    static int cb(short*, int n, espeak_EVENT* ev) {
        frames += n;
        // Scans the event list up to its terminator and stamps the first word event that has a
        // nonzero length.
        for (; ev && ev->type != espeakEVENT_LIST_TERMINATED; ++ev)
            if (ev->type == espeakEVENT_WORD && ev->length > 0 && !seen) {
                seen = true;
                firstWord = Clock::now();
            }
        // Returning 1 makes espeak-ng abort synthesis, so a first-word run stops once the word is
        // seen instead of speaking the rest of the chapter.
        return stopAtWord && seen ? 1 : 0;
    }
    static void run(bool stop) {
        // The UTF-8 conversion and the voice and parameter setup are repeated in every run and lie
        // inside the timed span.
        const std::string utf8 = lumo::gbkToUtf8(chapterText());
        frames = 0;
        seen = false;
        stopAtWord = stop;
        espeak_SetSynthCallback(&cb);
        espeak_SetVoiceByName("cmn");
        espeak_SetParameter(espeakRATE, espeakRATE_NORMAL, 0);
        espeak_SetParameter(espeakVOLUME, 100, 0);
        // The size counts the terminating null; POS_CHARACTER with position 0 starts at the
        // beginning of the text.
        espeak_Synth(utf8.c_str(), utf8.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                     nullptr);
    }
};

void BM_FirstWord_BareEspeak(benchmark::State& state) {
    // A temporary, destroyed at the end of the statement, so only its effect on espeak-ng remains
    // when timing starts.
    lumo::SpeechEngine{};  // espeak-ng set up as the engine does
    for (auto _ : state) {
        const auto t0 = Clock::now();
        Bare::run(true);
        state.SetIterationTime(std::chrono::duration<double>(Bare::firstWord - t0).count());
    }
}
BENCHMARK(BM_FirstWord_BareEspeak)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_Synthesis_BareEspeak(benchmark::State& state) {
    const int rate = lumo::SpeechEngine().sampleRate();  // espeak-ng set up as the engine does
    double audio = 0, wall = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        Bare::run(false);
        const double dt = std::chrono::duration<double>(Clock::now() - t0).count();
        audio += static_cast<double>(Bare::frames) / rate;
        wall += dt;
        state.SetIterationTime(dt);
    }
    state.counters["audio_s"] = audio / static_cast<double>(state.iterations());
    state.counters["x_realtime"] = audio / wall;
}
BENCHMARK(BM_Synthesis_BareEspeak)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
