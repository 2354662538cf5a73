/*
 * Splits a GBK text into pieces and has espeak-ng synthesise them one by one on a worker thread.
 * The sound goes to the output, and the word and end events go onto a timeline keyed by output
 * frame. A dispatcher thread wakes every 5 ms, takes the events whose frame the output has played,
 * and passes them to the sink. gen_ ties jobs and events to a purge epoch: purge raises it, and
 * the worker, the synth callback and the dispatcher drop anything older. speak, purge, pause and
 * the dispatcher all take deliverMu_ before mu_.
 */
#include "voice/speechengine.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "voice/silentclock.h"
#include "voice/voicetext.h"

namespace lumo {
namespace {

using namespace std::chrono_literals;

// Longest piece of text handed to espeak-ng at once: long enough to keep it busy, short
// enough that a purge or the look-ahead limit is noticed soon.
constexpr std::size_t kChunkChars = 200;

// espeak-ng keeps one global state; every use of it goes through this lock.
struct Espeak {
    std::mutex mu;
    bool init = false;
    int sampleRate = 0;
    std::string voice;  // identifier last selected
};
// A function-local static, so the single state is made on first use by whichever engine or
// installedVoices call comes first.
Espeak& espeak() {
    static Espeak e;
    return e;
}

bool isChinese(const std::string& lang) {
    // Only the part before the first hyphen counts: "cmn-latn-pinyin" gives "cmn"; with no hyphen,
    // find gives npos and substr keeps the whole string.
    const std::string code = lang.substr(0, lang.find('-'));
    for (const char* c : {"cmn", "yue", "hak", "zh", "nan", "wuu", "hsn", "gan", "cjy", "lzh"})
        if (code == c) return true;
    return false;
}

bool isBlank(char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\r' || c == U'\n' || c == U'\u3000';
}

// Marks after which a long line may be cut: the full-width and ASCII forms of the sentence and
// clause marks, and the space.
bool isBreak(char32_t c) {
    switch (c) {
        case U'\u3002':  // 。
        case U'\uFF01':  // ！
        case U'\uFF1F':  // ？
        case U'\uFF1B':  // ；
        case U'\uFF0C':  // ，
        case U'.':
        case U'!':
        case U'?':
        case U';':
        case U',':
        case U' ':
            return true;
        default:
            return false;
    }
}

}  // namespace

// One speak() call: the text as code points, the pieces to synthesise, and the voice, speed and
// volume taken at queuing, so later setter calls leave a queued text unchanged. gen is gen_ at
// queuing, and a job whose gen falls behind is dropped.
struct SpeechEngine::Job {
    int stream = 0;
    std::uint64_t gen = 0;
    std::u32string chars;
    std::vector<std::pair<std::size_t, std::size_t>> chunks;  // [from, to) in chars
    std::string voice;
    int wpm = espeakRATE_NORMAL;
    int volume = 100;
};

// The state of one espeak_Synth call, read by the callback (which runs inside the call, on
// the worker thread, with the espeak lock held).
class SpeechEngine::Synth {
  public:
    // Set only around espeak_Synth in synthesise(), under the espeak lock; the callback finds its
    // state here because espeak_Synth is given no user data.
    static inline Synth* current = nullptr;

    SpeechEngine* engine;
    Job* job;
    std::size_t from, to;
    // written_ when this piece began; audio positions of its events are measured from here, and
    // lastFrame starts at it so frames never go backwards within a piece.
    std::int64_t base;
    std::int64_t lastFrame;

    static int callback(short* wav, int numsamples, espeak_EVENT* events) {
        Synth* s = current;
        // Returning 1 tells espeak-ng to abort the synthesis.
        if (!s) return 1;
        SpeechEngine& e = *s->engine;
        std::lock_guard lk(e.mu_);
        if (e.quit_ || e.gen_ != s->job->gen) return 1;  // purged: stop synthesising
        const int len = static_cast<int>(s->to - s->from);
        for (espeak_EVENT* ev = events; ev && ev->type != espeakEVENT_LIST_TERMINATED; ++ev) {
            if (ev->type != espeakEVENT_WORD || ev->length <= 0) continue;
            // text_position is 1-based within the piece's text; p is the offset from the piece's
            // start, later shifted by from to index the whole text.
            const int p = ev->text_position - 1;
            if (p < 0 || p >= len) continue;
            // Clipped so a word does not run past the piece: with len 10, p 8 and length 5, n is
            // 2.
            const int n = std::min(ev->length, len - p);
            // audio_position is in milliseconds: at 22050 Hz, 500 ms after a base of 1000 gives
            // frame 1000 + 11025 = 12025.
            std::int64_t frame = s->base + static_cast<std::int64_t>(ev->audio_position) *
                                               e.format_.sampleRate / 1000;
            frame = std::max(frame, s->lastFrame);
            s->lastFrame = frame;
            e.timeline_.push_back(
                {frame, s->job->stream, static_cast<int>(s->from) + p, n, s->job->gen});
        }
        if (wav && numsamples > 0) {
            e.out_->write(reinterpret_cast<const std::int16_t*>(wav),
                          static_cast<std::size_t>(numsamples));
            // written_ counts frames handed to the output across all pieces and jobs since the
            // last purge. synthesise compares it with playedFrames to limit look-ahead, and a
            // job's end event takes it as its frame.
            e.written_ += numsamples;
        }
        return 0;
    }
};

std::vector<VoiceInfo> SpeechEngine::installedVoices(const std::string& dataPath) {
    std::vector<VoiceInfo> voices;
    {
        Espeak& es = espeak();
        std::lock_guard lk(es.mu);
        // Once per process: espeak_Terminate followed by a new start can hang in espeak-ng.
        if (!es.init) {
            // Synchronous mode delivers audio only through the synth callback; 100 is espeak-ng's
            // buffer length in milliseconds.
            const int sr = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 100,
                                             dataPath.empty() ? nullptr : dataPath.c_str(),
                                             espeakINITIALIZE_DONT_EXIT);
            es.init = true;
            // A non-positive return is an error. sampleRate then stays 0, no voice is listed, and
            // speak returns 0.
            es.sampleRate = sr > 0 ? sr : 0;
            espeak_SetSynthCallback(&Synth::callback);
        }
        if (es.sampleRate > 0) {
            const espeak_VOICE** list = espeak_ListVoices(nullptr);
            for (int i = 0; list && list[i]; ++i) {
                const espeak_VOICE* v = list[i];
                VoiceInfo info;
                info.name = v->name ? v->name : "";
                // Each entry starts with a priority byte before the language code; the +1 skips
                // it.
                if (v->languages && v->languages[0]) info.language = v->languages + 1;
                info.identifier = v->identifier ? v->identifier : "";
                if (!info.identifier.empty()) voices.push_back(std::move(info));
            }
        }
    }
    // Mandarin first, then the other Chinese voices, so that voice 0 reads Chinese.
    std::stable_sort(voices.begin(), voices.end(), [](const VoiceInfo& a, const VoiceInfo& b) {
        auto rank = [](const VoiceInfo& v) {
            return v.language == "cmn" ? 0 : isChinese(v.language) ? 1 : 2;
        };
        return rank(a) < rank(b);
    });
    return voices;
}

SpeechEngine::SpeechEngine(std::unique_ptr<AudioOutput> output, SpeechSink* sink)
    : SpeechEngine(std::move(output), sink, Options{}) {}

SpeechEngine::SpeechEngine(std::unique_ptr<AudioOutput> output, SpeechSink* sink, Options options)
    : out_(std::move(output)), opt_(std::move(options)), sink_(sink) {
    if (!out_) out_ = std::make_unique<SilentClockOutput>(opt_.clockSpeed);
    voices_ = installedVoices(opt_.dataPath);
    {
        std::lock_guard lk(espeak().mu);
        // If espeak-ng failed to start, format_ keeps its default rate.
        if (espeak().sampleRate > 0) format_.sampleRate = espeak().sampleRate;
    }
    // A device that takes no sound of this format plays nothing: keep time silently instead.
    if (!out_->start(format_)) {
        out_ = std::make_unique<SilentClockOutput>(opt_.clockSpeed);
        out_->start(format_);
    }
    // The threads start last because they use out_, format_ and voices_.
    worker_ = std::thread([this] { workerLoop(); });
    dispatcher_ = std::thread([this] { dispatchLoop(); });
}

// quit_ and the new gen_ stop the worker, a look-ahead wait and any running callback. Both threads
// are joined before out_ stops, since both call into it.
SpeechEngine::~SpeechEngine() {
    {
        std::lock_guard lk(mu_);
        quit_ = true;
        ++gen_;
    }
    cv_.notify_all();
    worker_.join();
    dispatcher_.join();
    out_->stop();
}

void SpeechEngine::setSink(SpeechSink* sink) {
    std::lock_guard d(deliverMu_);
    sink_ = sink;
}

bool SpeechEngine::setVoice(int index) {
    if (index < 0 || index >= static_cast<int>(voices_.size())) return false;
    voice_ = index;
    return true;
}

void SpeechEngine::setRate(int rate) { rate_ = std::clamp(rate, -10, 10); }

void SpeechEngine::setVolume(int volume) { volume_ = std::clamp(volume, 0, 100); }

// Rate 10 gives three times the normal speed and rate 5 about 1.73 times (√3). The result is
// clamped to espeak-ng's limits.
int SpeechEngine::wordsPerMinute(int rate) {
    // Like the desktop speech engines: each step of 10 triples or thirds the speed.
    const double wpm = espeakRATE_NORMAL * std::pow(3.0, std::clamp(rate, -10, 10) / 10.0);
    return std::clamp(static_cast<int>(std::lround(wpm)), espeakRATE_MINIMUM, espeakRATE_MAXIMUM);
}

int SpeechEngine::speak(std::string_view gbk, unsigned flags) {
    if (voices_.empty()) return 0;
    auto job = std::make_shared<Job>();
    job->chars = std::move(splitGbk(gbk).chars);
    // Pieces end at line ends; a long line is cut after its last pause mark within reach.
    const std::u32string& c = job->chars;
    std::size_t from = 0;
    while (from < c.size()) {
        std::size_t to = from;
        while (to < c.size() && to - from < kChunkChars && c[to] != U'\n') ++to;
        if (to < c.size() && c[to] == U'\n') {
            // The line feed belongs to its own piece.
            ++to;
        } else if (to < c.size()) {
            // Looks back from the limit for a pause mark, but not into the first half. Example: a
            // 250-character line without marks is cut at 200, while a comma at index 149 cuts it
            // at 150.
            std::size_t cut = to;
            while (cut > from + kChunkChars / 2 && !isBreak(c[cut - 1])) --cut;
            if (cut > from + kChunkChars / 2) to = cut;
        }
        // A piece of blanks only is skipped. A text of only blanks has no pieces but still gets an
        // end event from workerLoop.
        bool blank = true;
        for (std::size_t i = from; i < to && blank; ++i) blank = isBlank(c[i]);
        if (!blank) job->chunks.emplace_back(from, to);
        from = to;
    }
    // voice_ is read once, because setVoice may change it meanwhile.
    const int v = voice_;
    job->voice = voices_[static_cast<std::size_t>(v)].identifier;
    job->wpm = wordsPerMinute(rate_);
    job->volume = volume_;

    // Same order as the dispatcher, so a purge requested here waits for a delivery in progress.
    std::lock_guard d(deliverMu_);
    std::lock_guard lk(mu_);
    if (flags & SpeakPurgeBeforeSpeak) purgeLocked();
    // Numbered under mu_, so stream numbers grow in queue order.
    job->stream = nextStream_++;
    job->gen = gen_;
    jobs_.push_back(job);
    cv_.notify_all();
    return job->stream;
}

void SpeechEngine::purge() {
    std::lock_guard d(deliverMu_);
    std::lock_guard lk(mu_);
    purgeLocked();
}

// Needs mu_ held. The new gen_ invalidates the job the worker holds and its pending events.
// written_ and the output both restart at 0, so later event frames line up with played frames
// again.
void SpeechEngine::purgeLocked() {
    ++gen_;
    jobs_.clear();
    timeline_.clear();
    written_ = 0;
    out_->stop();
    cv_.notify_all();
}

void SpeechEngine::pause() {
    // Taken like the dispatcher takes them, so no word is reported once pause() has returned.
    std::lock_guard d(deliverMu_);
    std::lock_guard lk(mu_);
    paused_ = true;
    out_->pause();
}

// Unlike pause, it does not wait for deliverMu_; the dispatcher then picks up due events on its
// next pass.
void SpeechEngine::resume() {
    std::lock_guard lk(mu_);
    paused_ = false;
    out_->resume();
}

bool SpeechEngine::speaking() {
    std::lock_guard lk(mu_);
    // workingGen_ == gen_ keeps a purged job that is still finishing from counting.
    return !jobs_.empty() || (working_ && workingGen_ == gen_) || !timeline_.empty();
}

bool SpeechEngine::waitSynthesised(std::chrono::milliseconds timeout) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, timeout, [this] { return quit_ || (jobs_.empty() && !working_); });
}

// Takes jobs in queue order. mu_ is released during synthesis so that speak, purge and the
// dispatcher can proceed.
void SpeechEngine::workerLoop() {
    std::unique_lock lk(mu_);
    for (;;) {
        cv_.wait(lk, [this] { return quit_ || !jobs_.empty(); });
        if (quit_) return;
        std::shared_ptr<Job> job = jobs_.front();
        jobs_.pop_front();
        working_ = true;
        workingGen_ = job->gen;
        lk.unlock();
        synthesise(*job);
        lk.lock();
        working_ = false;
        // The end event takes written_, the frame just after the job's last sound, so it goes out
        // only once all of it has played. It is skipped if the job was purged meanwhile.
        if (!quit_ && job->gen == gen_)
            timeline_.push_back({written_, job->stream, -1, 0, job->gen});
        cv_.notify_all();  // for waitSynthesised
    }
}

void SpeechEngine::synthesise(Job& job) {
    // Look-ahead in frames: 30 seconds at 22050 Hz is 661500.
    const auto ahead = static_cast<std::int64_t>(opt_.aheadSeconds * format_.sampleRate);
    for (const auto& [from, to] : job.chunks) {
        std::int64_t base;
        {
            std::unique_lock lk(mu_);
            // Waits in 10 ms steps, because playback progress does not signal cv_.
            while (!quit_ && job.gen == gen_ && written_ - out_->playedFrames() > ahead)
                cv_.wait_for(lk, 10ms);
            if (quit_ || job.gen != gen_) return;
            base = written_;
        }
        const std::string text = utf8Of(job.chars, from, to);
        Espeak& es = espeak();
        std::lock_guard elk(es.mu);
        // The voice is set only when it changes, since es.voice is shared by all engines. A voice
        // that fails to load skips this piece.
        if (es.voice != job.voice) {
            if (espeak_SetVoiceByName(job.voice.c_str()) != EE_OK) continue;
            es.voice = job.voice;
        }
        espeak_SetParameter(espeakRATE, job.wpm, 0);
        espeak_SetParameter(espeakVOLUME, job.volume, 0);
        Synth s{this, &job, from, to, base, base};
        Synth::current = &s;
        espeak_SetSynthCallback(&Synth::callback);  // others in the process may have set theirs
        // The length counts the terminating NUL. The callback runs inside this call, on this
        // thread.
        espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                     nullptr);
        Synth::current = nullptr;
    }
}

void SpeechEngine::dispatchLoop() {
    std::vector<Event> due;
    for (;;) {
        {
            std::unique_lock lk(mu_);
            // Sleeps up to 5 ms, or until quit_.
            cv_.wait_for(lk, 5ms, [this] { return quit_; });
            if (quit_) return;
        }
        // Collected and delivered under one hold of deliverMu_: a pause or purge lands either
        // before the collection or after the delivery, never between them.
        std::lock_guard d(deliverMu_);
        {
            std::lock_guard lk(mu_);
            // While paused, events stay on the timeline and go out after resume.
            if (paused_ || timeline_.empty()) continue;
            const std::int64_t played = out_->playedFrames();
            // Takes from the front until it meets the first event whose sound has not played yet.
            while (!timeline_.empty() && timeline_.front().frame <= played) {
                due.push_back(timeline_.front());
                timeline_.pop_front();
            }
        }
        if (due.empty()) continue;
        for (const Event& ev : due) {
            // Events of an earlier generation are dropped. sink_ is read under deliverMu_, which
            // setSink also takes.
            if (ev.gen != gen_ || !sink_) continue;
            if (ev.position < 0)
                sink_->onEndStream(ev.stream);
            else
                sink_->onWord(ev.stream, ev.position, ev.length);
        }
        due.clear();
    }
}

}  // namespace lumo
