/*
 * Tests the speech engine by recording the word and end-of-stream events it sends to a sink, each
 * stamped with how far its output had played and been written. The engine is driven through
 * several outputs: a sped-up silent clock (Rig), a clock the test moves by hand, a silent clock on
 * time the test moves, and a capture that plays instantly. Watched wraps any of them and counts
 * the engine's calls to playedFrames, so a test can wait for a delivery round instead of sleeping.
 * Word events give character positions, which wordsOf maps back onto the GBK text as UTF-8 slices
 * so they can be compared with literals.
 */
#include "voice/speechengine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "base/gbk.h"
#include "voice/silentclock.h"
#include "voice/voicetext.h"

namespace lumo {
namespace {

using namespace std::chrono_literals;

// Default speed for Rig. Tests pass their own speed where they need a different pace: 400 finishes
// the long chapter quickly, and 20 keeps the first text playing while purge is called.
constexpr double kSpeed = 50;  // the silent clock runs this much faster than real time

// One recorded callback, either a word or the end of a stream.
struct Ev {
    int stream;
    int position;  // -1: end of stream
    int length;
    // Snapshot of the clock taken when the event arrived; both stay 0 when the recorder has no
    // clock. An end event with played equal to written shows that the end waited for all of its
    // sound.
    std::int64_t played = 0;
    std::int64_t written = 0;
};

// Collects every callback under a mutex and wakes waiters on each one, so the test thread can
// block until the engine has delivered what it expects.
class Recorder : public SpeechSink {
  public:
    // Not owned. Rig sets it before building the engine, so the very first event is already
    // stamped.
    SilentClockOutput* clock = nullptr;

    void onWord(int stream, int position, int length) override { add({stream, position, length}); }
    void onEndStream(int stream) override { add({stream, -1, 0}); }

    template <typename Pred>
    bool waitFor(Pred pred, std::chrono::milliseconds timeout = 20s) {
        std::unique_lock lk(mu_);
        // The predicate is checked under the lock on every notify. A timeout returns false, which
        // callers turn into an ASSERT failure instead of a hang.
        return cv_.wait_for(lk, timeout, [&] { return pred(evs_); });
    }
    bool waitEnd(int stream) {
        // An end is any event with a negative position for that stream, because onEndStream
        // records -1.
        return waitFor([stream](const std::vector<Ev>& e) {
            for (const Ev& x : e)
                if (x.stream == stream && x.position < 0) return true;
            return false;
        });
    }
    // Returns a copy so callers can iterate without holding the lock while callbacks keep
    // arriving.
    std::vector<Ev> events() {
        std::lock_guard lk(mu_);
        return evs_;
    }
    std::vector<Ev> of(int stream) {
        // Filters a snapshot and keeps the arrival order.
        std::vector<Ev> out;
        for (const Ev& e : events())
            if (e.stream == stream) out.push_back(e);
        return out;
    }

  private:
    void add(Ev e) {
        // The stamps are read before the lock is taken, so a clock call never runs inside the
        // recorder's lock.
        if (clock) {
            e.played = clock->playedFrames();
            e.written = clock->writtenFrames();
        }
        std::lock_guard lk(mu_);
        evs_.push_back(e);
        cv_.notify_all();
    }
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Ev> evs_;
};

// An engine on a sped-up silent clock that the test can watch.
struct Rig {
    Recorder sink;
    SilentClockOutput* clock;
    std::unique_ptr<SpeechEngine> engine;
    // The raw clock pointer is taken before the output moves into the engine, which then owns it.
    // Members are destroyed in reverse order (engine first, then sink), so the sink outlives every
    // callback the engine can make.
    explicit Rig(double speed = kSpeed) {
        auto out = std::make_unique<SilentClockOutput>(speed);
        clock = out.get();
        sink.clock = clock;
        engine = std::make_unique<SpeechEngine>(std::move(out), &sink);
    }
};

// The spoken words of a stream, as UTF-8 slices of the text.
std::vector<std::string> wordsOf(const std::vector<Ev>& evs, const std::string& gbk) {
    // Position and length count characters, not bytes. For example, "第一章 开始" with position 0 and
    // length 1 yields "第". End events (position -1) are skipped.
    const GbkChars s = splitGbk(gbk);
    std::vector<std::string> out;
    for (const Ev& e : evs)
        if (e.position >= 0)
            out.push_back(utf8Of(s.chars, static_cast<std::size_t>(e.position),
                                 static_cast<std::size_t>(e.position + e.length)));
    return out;
}

TEST(SpeechEngine, VoiceListPutsMandarinAndChineseFirst) {
    SpeechEngine engine;
    const auto& v = engine.voices();
    ASSERT_FALSE(v.empty());
    EXPECT_EQ(v[0].language, "cmn");
    EXPECT_EQ(v[0].identifier, "sit/cmn");
    auto chinese = [](const VoiceInfo& x) {
        // When there is no '-', find returns npos and substr keeps the whole code. For example,
        // "yue" stays "yue" and "cmn-x" becomes "cmn".
        const std::string code = x.language.substr(0, x.language.find('-'));
        return code == "cmn" || code == "yue" || code == "hak";
    };
    std::size_t firstOther = 0;
    while (firstOther < v.size() && chinese(v[firstOther])) ++firstOther;
    // Every Chinese-family voice comes before all others, with at least three of them, and none
    // appears after the first non-Chinese voice.
    EXPECT_GE(firstOther, 3u);
    for (std::size_t i = firstOther; i < v.size(); ++i)
        EXPECT_FALSE(chinese(v[i])) << v[i].identifier;
    EXPECT_EQ(engine.voice(), 0);
}

TEST(SpeechEngine, WordsArriveInOrderAtTheirAudioTimeAndMapBackOntoTheText) {
    struct Case {
        const char* utf8;
        std::vector<std::string> firstWords;
    } cases[] = {
        {"第一章 开始\r\n他说：你好。", {"第", "一", "章", "开", "始", "他", "说", "你", "好"}},
        {"Hello world.\r\nThis is a test.", {"Hello", "world", "This", "is", "a", "test"}},
    };
    for (const auto& c : cases) {
        Rig rig;
        // The expected words show that punctuation, the space and the line break produce no word
        // events.
        const std::string text = voicetext(utf8ToGbk(c.utf8));
        const int stream = rig.engine->speak(text);
        ASSERT_GT(stream, 0);
        ASSERT_TRUE(rig.sink.waitEnd(stream)) << c.utf8;
        const std::vector<Ev> evs = rig.sink.of(stream);
        EXPECT_EQ(wordsOf(evs, text), c.firstWords) << c.utf8;
        // Positions grow; the end comes last, once everything written has played.
        for (std::size_t i = 1; i < evs.size(); ++i)
            EXPECT_GT(evs[i].position < 0 ? 1 << 30 : evs[i].position, evs[i - 1].position);
        ASSERT_LT(evs.back().position, 0);
        EXPECT_EQ(evs.back().played, evs.back().written);
        EXPECT_GT(evs.back().written, 0);
        EXPECT_EQ(std::count_if(evs.begin(), evs.end(), [](const Ev& e) { return e.position < 0; }),
                  1);
    }
}

// A clock the test moves by hand.
class HandClock : public AudioOutput {
  public:
    bool start(const PcmFormat&) override { return true; }
    void write(const std::int16_t*, std::size_t n) override {
        written += static_cast<std::int64_t>(n);
    }
    void pause() override {}
    void resume() override {}
    void stop() override { written = position = 0; }
    std::int64_t playedFrames() override { return std::min<std::int64_t>(position, written); }
    std::atomic<std::int64_t> written{0}, position{0};
};

// Time for a silent clock that stands until the test moves it.
class HandTime {
  public:
    // The returned callable captures this, so the HandTime must outlive the silent clock that
    // calls it. Time starts at the real now and moves only through advance.
    SilentClockOutput::Now now() {
        return [this] {
            std::lock_guard lk(mu_);
            return t_;
        };
    }
    void advance(std::chrono::milliseconds d) {
        std::lock_guard lk(mu_);
        t_ += d;
    }

  private:
    std::mutex mu_;
    SilentClockOutput::Clock::time_point t_ = SilentClockOutput::Clock::now();
};

// Passes everything on to an output and lets the test wait for the engine to look at the
// clock. The engine looks while it holds the lock that synthesis hands its words over under:
// once the text is synthesised, two more looks mean that a whole round of delivery saw every
// word and delivered what was due.
class Watched : public AudioOutput {
  public:
    explicit Watched(std::unique_ptr<AudioOutput> inner) : inner_(std::move(inner)) {}
    bool start(const PcmFormat& f) override { return inner_->start(f); }
    void write(const std::int16_t* s, std::size_t n) override { inner_->write(s, n); }
    void pause() override { inner_->pause(); }
    void resume() override { inner_->resume(); }
    void stop() override { inner_->stop(); }
    // The inner count is read first and the look is counted after it. The notify happens outside
    // the lock.
    std::int64_t playedFrames() override {
        const std::int64_t played = inner_->playedFrames();
        {
            std::lock_guard lk(mu_);
            ++looks_;
        }
        cv_.notify_all();
        return played;
    }

    // Until the engine has looked at the clock `more` times from now.
    bool waitLooks(int more) {
        std::unique_lock lk(mu_);
        // The target is relative to the count at the time of the call, so looks made before the
        // call do not count.
        const std::int64_t until = looks_ + more;
        return cv_.wait_for(lk, 20s, [&] { return looks_ >= until; });
    }

  private:
    std::unique_ptr<AudioOutput> inner_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::int64_t looks_ = 0;
};

TEST(SpeechEngine, EventsWaitForTheirSound) {
    Recorder sink;
    auto hand = std::make_unique<HandClock>();
    HandClock* clock = hand.get();
    auto watched = std::make_unique<Watched>(std::move(hand));
    Watched* out = watched.get();
    SpeechEngine engine(std::move(watched), &sink);
    const int stream = engine.speak(utf8ToGbk("一二三四五六七八九十。"));
    // While the clock stands at zero, exactly one event is delivered.
    ASSERT_TRUE(sink.waitFor([](const std::vector<Ev>& e) { return e.size() == 1; }));
    // Every word is synthesised and waits while the clock stands.
    ASSERT_TRUE(engine.waitSynthesised(20s));
    const std::int64_t total = clock->written;
    // After two more looks, the single event counted below reflects a finished delivery round and
    // not a round that has not happened yet.
    ASSERT_TRUE(out->waitLooks(2));
    EXPECT_EQ(sink.of(stream).size(), 1u);
    // Half the written frames release some words but not all of them. The test waits for four
    // events, then for another full round, before comparing the count against 9.
    clock->position = total / 2;
    ASSERT_TRUE(sink.waitFor([](const std::vector<Ev>& e) { return e.size() >= 4; }));
    ASSERT_TRUE(out->waitLooks(2));
    const std::size_t half = sink.of(stream).size();
    EXPECT_LT(half, 9u);
    EXPECT_GE(sink.of(stream).back().position, 0);  // no end yet
    // All frames played: the remaining words and the end arrive, giving ten words and one end.
    clock->position = total;
    ASSERT_TRUE(sink.waitEnd(stream));
    EXPECT_EQ(sink.of(stream).size(), 11u);  // ten words and the end
}

TEST(SpeechEngine, PositionsHoldAcrossPiecesOfALongChapter) {
    // Forty repetitions of a long line make the text long enough to be synthesised in pieces.
    // Speed 400 keeps the test short.
    Rig rig(400);
    std::string utf8;
    for (int i = 0; i < 40; ++i)
        utf8 += "天下大事，分久必合，合久必分。周末七国分争，并入于秦。";  // long line
    utf8 += "\r\n尾声";
    const std::string text = voicetext(utf8ToGbk(utf8));
    const int stream = rig.engine->speak(text);
    ASSERT_TRUE(rig.sink.waitEnd(stream));
    const auto words = wordsOf(rig.sink.of(stream), text);
    ASSERT_GT(words.size(), 500u);
    const std::string chars = "天下大事分久必合周末七国争并入于秦尾声";
    // Each word must occur inside the UTF-8 of this character list. A position from a later piece
    // that had not been offset correctly would land on the wrong bytes and fail.
    for (const std::string& w : words) EXPECT_NE(chars.find(w), std::string::npos) << w;
    EXPECT_EQ(words[words.size() - 2], "尾");
    EXPECT_EQ(words.back(), "声");
}

TEST(SpeechEngine, PurgeStopsTheEventsOfWhatWasQueued) {
    // At speed 20 the first long text is still under way when purge is called.
    Rig rig(20);
    std::string long_text;
    for (int i = 0; i < 20; ++i) long_text += "这是一段很长的文字，用来测试清除。\r\n";
    const int first = rig.engine->speak(utf8ToGbk(long_text));
    const int queued = rig.engine->speak(utf8ToGbk("排队的第二段。"));
    ASSERT_TRUE(rig.sink.waitFor([&](const std::vector<Ev>& e) { return e.size() >= 3; }));
    rig.engine->purge();
    // The count is taken right after the purge. Any later event from the first or queued stream
    // would break the equality below.
    const std::size_t seen = rig.sink.events().size();
    EXPECT_FALSE(rig.engine->speaking());
    // A text spoken now ends after whatever the purge left of those before it.
    const int marker = rig.engine->speak(utf8ToGbk("好。"));
    ASSERT_TRUE(rig.sink.waitEnd(marker));
    // Only the marker's events arrived after the purge.
    EXPECT_EQ(rig.sink.events().size(), seen + rig.sink.of(marker).size());
    EXPECT_TRUE(rig.sink.of(queued).empty());

    // Speaking with the purge flag drops the old stream and speaks the new one.
    const std::size_t before = rig.sink.events().size();
    const int again = rig.engine->speak(utf8ToGbk(long_text));
    ASSERT_TRUE(rig.sink.waitFor([&](const std::vector<Ev>& e) { return e.size() >= before + 2; }));
    // The flag drops the stream in progress: neither first nor again ever gets an end event.
    const int next = rig.engine->speak(utf8ToGbk("新的。"), SpeakPurgeBeforeSpeak);
    ASSERT_TRUE(rig.sink.waitEnd(next));
    for (int s : {first, again})
        for (const Ev& e : rig.sink.of(s)) EXPECT_GE(e.position, 0) << "stream " << s << " ended";
    EXPECT_EQ(wordsOf(rig.sink.of(next), utf8ToGbk("新的。")),
              (std::vector<std::string>{"新", "的"}));
}

TEST(SpeechEngine, PauseHoldsTheClockAndResumeGoesOn) {
    // The silent clock on time the test moves: it plays only when told to.
    HandTime time;
    auto silent = std::make_unique<SilentClockOutput>(20, time.now());
    SilentClockOutput* clock = silent.get();
    auto watched = std::make_unique<Watched>(std::move(silent));
    Watched* out = watched.get();
    Recorder sink;
    SpeechEngine engine(std::move(watched), &sink);
    const int stream = engine.speak(utf8ToGbk("一二三四五六七八九十，十一十二十三十四十五。"));
    ASSERT_TRUE(engine.waitSynthesised(20s));
    // Time moves in 10 ms steps. After each step the test waits for a full delivery round before
    // checking the count again.
    while (sink.of(stream).size() < 2) {
        time.advance(10ms);  // 0.2 s of sound at this speed
        ASSERT_TRUE(out->waitLooks(2));
    }
    engine.pause();
    EXPECT_TRUE(engine.paused());
    const std::int64_t at = clock->playedFrames();
    const std::size_t seen = sink.events().size();
    // While paused, played frames and events stay frozen even though time runs on.
    time.advance(300ms);  // 6 s of sound at this speed
    EXPECT_EQ(clock->playedFrames(), at);
    EXPECT_EQ(sink.events().size(), seen);
    engine.resume();
    // Ten seconds of time is 200 s of sound at this speed, enough to play out the rest.
    time.advance(10s);  // past the end
    ASSERT_TRUE(sink.waitEnd(stream));
    EXPECT_GT(sink.of(stream).size(), seen + 3);
}

// Keeps every sample; plays instantly.
class Capture : public AudioOutput {
  public:
    std::vector<std::int16_t>* samples;
    explicit Capture(std::vector<std::int16_t>* s) : samples(s) {}
    bool start(const PcmFormat&) override { return true; }
    void write(const std::int16_t* s, std::size_t n) override {
        std::lock_guard lk(mu);
        samples->insert(samples->end(), s, s + n);
    }
    void pause() override {}
    void resume() override {}
    void stop() override {}
    std::int64_t playedFrames() override {
        std::lock_guard lk(mu);
        return static_cast<std::int64_t>(samples->size());
    }
    std::mutex mu;
};

TEST(SpeechEngine, RateAndVolumeChangeTheSound) {
    // The values are listed one by one. Rates beyond ±10 give the same result as the limits; 99
    // matches 10.
    EXPECT_EQ(SpeechEngine::wordsPerMinute(0), 175);
    EXPECT_EQ(SpeechEngine::wordsPerMinute(5), 303);
    EXPECT_EQ(SpeechEngine::wordsPerMinute(-5), 101);
    EXPECT_EQ(SpeechEngine::wordsPerMinute(-10), 80);
    EXPECT_EQ(SpeechEngine::wordsPerMinute(10), 450);
    EXPECT_EQ(SpeechEngine::wordsPerMinute(99), 450);

    auto render = [](int rate, int volume) {
        std::vector<std::int16_t> samples;
        Recorder sink;
        SpeechEngine engine(std::make_unique<Capture>(&samples), &sink);
        engine.setRate(rate);
        engine.setVolume(volume);
        EXPECT_TRUE(sink.waitEnd(engine.speak(utf8ToGbk("今天天气很好，我们出去走走吧。"))));
        int peak = 0;
        // Each sample is cast to int first, so -32768 yields 32768 rather than overflowing.
        for (std::int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
        // The pair holds the sample count (length of the sound) and the peak absolute amplitude.
        return std::pair{samples.size(), peak};
    };
    const auto normal = render(0, 100);
    const auto fast = render(8, 100);
    const auto slow = render(-8, 100);
    const auto quiet = render(0, 30);
    const auto mute = render(0, 0);
    // Rate 8 must shorten the sound by more than a third, and rate -8 must lengthen it by more
    // than half. Volume 30 must keep the peak under half, and volume 0 must be silent.
    EXPECT_LT(fast.first * 3 / 2, normal.first);
    EXPECT_GT(slow.first, normal.first * 3 / 2);
    EXPECT_LT(quiet.second * 2, normal.second);
    EXPECT_EQ(mute.second, 0);

    SpeechEngine engine;
    engine.setRate(-30);
    engine.setVolume(250);
    // setRate clamps to -10 and setVolume to 100.
    EXPECT_EQ(engine.rate(), -10);
    EXPECT_EQ(engine.volume(), 100);
}

TEST(SpeechEngine, BadInputNeitherCrashesNorHangs) {
    // Out-of-range voice indices are rejected and voice 0 stays in use.
    Rig rig(100);
    // A voice index beyond the list keeps the voice in use.
    EXPECT_FALSE(rig.engine->setVoice(static_cast<int>(rig.engine->voices().size())));
    EXPECT_FALSE(rig.engine->setVoice(-1));
    EXPECT_EQ(rig.engine->voice(), 0);

    const std::string texts[] = {
        "",
        "\r\n\r\n\r\n",
        voicetext(utf8ToGbk("\r\n \r\n　\r\n")),
        // Private-use characters, box drawing, a euro sign, bytes that are no GBK, markup.
        "\xAA\xA1\xFE\xFE\xA9\xB0\x80\xFF\x81 <speak>&amp;</speak> \x01\x02",
        utf8ToGbk("┏━━┓※※§№☆★○●◎◇◆□■△▲"),
    };
    for (const std::string& t : texts) {
        const int stream = rig.engine->speak(t);
        // Even empty or undecodable text gets a positive stream id and an end, and every word span
        // stays within the text's character count.
        ASSERT_GT(stream, 0);
        ASSERT_TRUE(rig.sink.waitEnd(stream));
        for (const Ev& e : rig.sink.of(stream))
            if (e.position >= 0) {
                EXPECT_LE(e.position + e.length, static_cast<int>(splitGbk(t).chars.size()));
            }
    }
    // This relies on a fresh engine numbering its streams from 1, so streams 1 to 3 are the three
    // blank texts, each with only its end event.
    for (int i : {0, 1, 2})
        EXPECT_EQ(rig.sink.of(i + 1).size(), 1u) << "blank text " << i << " has no words";
}

// espeak-ng starts once per process, so this runs in a child process of its own.
TEST(SpeechEngine, WithoutVoicesSpeakingDoesNothing) {
    // The threadsafe style runs the test body in a newly started copy of the test binary rather
    // than a plain fork, which suits an engine that has started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit codes 1 to 4 identify which check failed. Exit 0 requires that the sink got no event,
    // even after the engine has been destroyed.
    EXPECT_EXIT(
        {
            const auto empty = std::filesystem::temp_directory_path() / "lumo-voice-none";
            std::filesystem::create_directories(empty);
            Recorder sink;
            {
                SpeechEngine::Options opt;
                opt.dataPath = empty.string();
                SpeechEngine engine(nullptr, &sink, opt);
                if (!engine.voices().empty() || engine.setVoice(0)) std::exit(1);
                if (engine.speak(utf8ToGbk("你好")) != 0 || engine.speaking()) std::exit(2);
                engine.pause();
                engine.resume();
                engine.purge();
                if (engine.speaking()) std::exit(4);  // nothing left that could sound later
            }
            std::exit(sink.events().empty() ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace lumo
