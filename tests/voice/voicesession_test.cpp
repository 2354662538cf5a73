/*
 * Tests VoiceSession, which picks chapters through a VoiceHost, drives a Speaker, and reacts to
 * the word and end events that come back. Both sides are fakes that record every call. Time is a
 * TimePoint the test moves by hand and hands to the session as its clock, so the start window can
 * be stepped precisely. The fixture provides three chapters (101, 102, 105) of book 7, and
 * finish() moves past the window before ending the current stream. The last test runs the real
 * engine and replays its events, queued from the engine's side, on the test thread.
 */
#include "voice/voicesession.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "base/gbk.h"
#include "voice/speechengine.h"
#include "voice/voicetext.h"

namespace lumo {
namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

// Stream ids count up from 1, and speak returns 0 when no voices are set up. setVoice rejects
// indices outside [0, voices).
struct FakeSpeaker : Speaker {
    int voices = 3;
    int voice = -1, rate = 0, volume = 100;
    int streams = 0;
    std::vector<std::string> spoken;
    int purges = 0;
    bool paused = false;
    int voiceCount() const override { return voices; }
    bool setVoice(int i) override {
        if (i < 0 || i >= voices) return false;
        voice = i;
        return true;
    }
    void setRate(int r) override { rate = r; }
    void setVolume(int v) override { volume = v; }
    int speak(std::string_view gbk, unsigned) override {
        if (voices == 0) return 0;
        spoken.emplace_back(gbk);
        return ++streams;
    }
    void purge() override { ++purges; }
    void pause() override { paused = true; }
    void resume() override { paused = false; }
};

struct Chapter {
    int zhangjieid;
    std::string name;
    std::string text;
    // 0 means unread; markRead sets it to 1.
    int readstate = 0;
};

struct FakeHost : VoiceHost {
    VoiceSettings settings;
    int bookid = 7;
    std::vector<Chapter> chapters;  // shown chapters by paix
    std::vector<int> marked;
    std::string nowread, capmemo;
    std::vector<int> words;
    int noVoiceCalls = 0;
    std::vector<std::pair<VoiceState, bool>> states;

    VoiceSettings voiceSettings() override { return settings; }
    std::optional<VoiceChapter> firstChapter(int b, bool unreadOnly) override {
        if (b != bookid) return std::nullopt;
        // Goes by list order. With unreadOnly, chapters whose readstate is not 0 are skipped.
        for (const Chapter& c : chapters)
            if (!unreadOnly || c.readstate == 0) return VoiceChapter{c.zhangjieid, c.name};
        return std::nullopt;
    }
    std::optional<VoiceChapter> neighbourChapter(int b, int z, bool next) override {
        if (b != bookid) return std::nullopt;
        for (std::size_t i = 0; i < chapters.size(); ++i)
            if (chapters[i].zhangjieid == z) {
                // Before the first chapter, i - 1 wraps to the largest size_t and fails the check
                // below, so both ends give nullopt.
                const std::size_t j = next ? i + 1 : i - 1;
                if (j >= chapters.size()) return std::nullopt;
                return VoiceChapter{chapters[j].zhangjieid, chapters[j].name};
            }
        return std::nullopt;
    }
    std::string chapterText(int b, int z) override {
        for (const Chapter& c : chapters)
            if (b == bookid && c.zhangjieid == z) return c.text;
        return "";
    }
    // Ignores the path and always returns the same GBK text.
    std::string fileText(const std::string&) override { return utf8ToGbk("本地文件的内容。\n"); }
    void markRead(int, int z) override {
        marked.push_back(z);
        for (Chapter& c : chapters)
            if (c.zhangjieid == z) c.readstate = 1;
    }
    void setNowread(const std::string& s) override { nowread = s; }
    void setCapmemo(const std::string& s) override { capmemo = s; }
    void voicebtcg(VoiceState s, bool remembered) override { states.emplace_back(s, remembered); }
    void showWord(int p) override { words.push_back(p); }
    void noVoices() override { ++noVoiceCalls; }
};

struct Fixture : ::testing::Test {
    FakeSpeaker speaker;
    FakeHost host;
    TimePoint now{};
    // The lambda captures this and reads now on every call, so tests move the session's time just
    // by changing now, which starts at the zero time point.
    VoiceSession session{speaker, host, [this] { return now; }};
    void SetUp() override {
        host.chapters = {{101, utf8ToGbk("第一章"), utf8ToGbk("第一章正文。")},
                         {102, utf8ToGbk("第二章"), utf8ToGbk("第二章正文。")},
                         {105, utf8ToGbk("第三章"), utf8ToGbk("第三章正文。")}};
    }
    // The current stream plays to its end after the start window.
    void finish() {
        // Two seconds is well past the start window, during which an early end is ignored.
        now += 2s;
        session.readvoiceEndStream(session.stream());
    }
};

TEST_F(Fixture, ANovelIsReadToItsEndWithAutonext) {
    session.voicebookx(7, utf8ToGbk("书名"), "first");
    // The now-reading line is the book name in 《》 followed by the chapter name. capmemo shows the
    // text with a line end added.
    EXPECT_EQ(host.nowread, utf8ToGbk("《书名》第一章"));
    EXPECT_EQ(host.capmemo, utf8ToGbk("第一章正文。\r\n"));
    EXPECT_EQ(session.state(), VoiceState::Speaking);
    finish();
    finish();
    EXPECT_EQ(session.state(), VoiceState::Speaking);
    EXPECT_EQ(session.zhangjieid(), 105);
    // After 105 no neighbour follows, so the session stops instead of speaking again. Every
    // chapter that was read is marked.
    finish();  // the last shown chapter: nothing follows
    EXPECT_EQ(session.state(), VoiceState::Stopped);
    EXPECT_EQ(speaker.spoken.size(), 3u);
    EXPECT_EQ(host.marked, (std::vector<int>{101, 102, 105}));
    EXPECT_EQ(host.states.back(), std::pair(VoiceState::Stopped, true));

    // Without autonext, and without read marks, one chapter is read.
    host.settings.autonext = "0";
    host.settings.voiceread = "0";
    // With both settings "0", one finish stops the session and adds no mark.
    session.voicebookx(7, "x", "first");
    finish();
    EXPECT_EQ(speaker.spoken.size(), 4u);
    EXPECT_EQ(session.state(), VoiceState::Stopped);
    EXPECT_EQ(host.marked.size(), 3u);
}

TEST_F(Fixture, FirstUnreadAndNeighbours) {
    host.chapters[0].readstate = 1;
    // "noread" skips chapter 101, which is already marked read.
    session.voicebookx(7, "x", "noread");
    EXPECT_EQ(session.zhangjieid(), 102);
    session.voicebookx(7, "x", "other");
    // A second call at the same instant speaks nothing more.
    EXPECT_EQ(speaker.spoken.size(), 1u);
    now += 1s;
    // "last" goes to the previous shown chapter, here from 102 to 101.
    session.voicebooky("last");
    EXPECT_EQ(session.zhangjieid(), 101);
    now += 1s;
    session.voicebooky("last");  // at the first chapter: nothing happens
    EXPECT_EQ(session.zhangjieid(), 101);
    EXPECT_EQ(speaker.spoken.size(), 2u);
    EXPECT_EQ(session.state(), VoiceState::Speaking);
}

TEST_F(Fixture, StopDoesNotStartTheNextChapter) {
    session.voicebook(7, 101, "x", host.chapters[0].name);
    now += 2s;
    const int stream = session.stream();
    // Stop purges the speaker once.
    session.voicestopClick();
    EXPECT_EQ(speaker.purges, 1);
    EXPECT_EQ(session.state(), VoiceState::Stopped);
    // The late end and word of the stopped stream start no next chapter and show no word.
    session.readvoiceEndStream(stream);  // already on its way when stop was clicked
    session.readvoiceWord(stream, 3);
    EXPECT_EQ(speaker.spoken.size(), 1u);
    EXPECT_TRUE(host.words.empty());
    EXPECT_EQ(session.state(), VoiceState::Stopped);
}

TEST_F(Fixture, TheStartWindowIgnoresASecondStartAndAnEarlyEnd) {
    session.voicebook(7, 101, "x", host.chapters[0].name);
    now += 300ms;
    // 300 ms after a start, a second start is ignored.
    session.voicebook(7, 102, "x", host.chapters[1].name);
    EXPECT_EQ(session.zhangjieid(), 101);
    // An end inside the window is ignored and the session keeps speaking.
    session.readvoiceEndStream(session.stream());  // a missing file ends at once: ignored
    EXPECT_EQ(session.state(), VoiceState::Speaking);
    EXPECT_EQ(speaker.spoken.size(), 1u);
    now += 200ms;
    // 500 ms after the start the window is over.
    EXPECT_FALSE(session.busy());
    session.voicebook(7, 102, "x", host.chapters[1].name);
    EXPECT_EQ(session.zhangjieid(), 102);
    // An empty chapter name leaves the current chapter in place.
    session.voicebook(7, 105, "x", "");  // an empty chapter name starts nothing
    EXPECT_EQ(session.zhangjieid(), 102);
}

TEST_F(Fixture, BeginPausesResumesAndRestarts) {
    session.voicebeginClick();  // idle, nothing remembered
    EXPECT_TRUE(speaker.spoken.empty());
    session.voicebook(7, 102, "x", host.chapters[1].name);
    // A word of the current stream is passed to showWord as its position.
    session.readvoiceWord(session.stream(), 2);
    EXPECT_EQ(host.words, std::vector<int>{2});
    // Begin toggles between pause and resume on the speaker.
    session.voicebeginClick();
    EXPECT_TRUE(speaker.paused);
    EXPECT_EQ(session.state(), VoiceState::Paused);
    session.voicebeginClick();
    EXPECT_FALSE(speaker.paused);
    EXPECT_EQ(session.state(), VoiceState::Speaking);
    now += 1s;
    session.voicebeginClick();
    // A stop while paused resumes the speaker before purging.
    session.voicestopClick();  // paused: resumed before the purge
    EXPECT_FALSE(speaker.paused);
    now += 1s;
    // After a stop, begin speaks the same chapter again.
    session.voicebeginClick();  // stopped: the same chapter again
    EXPECT_EQ(speaker.spoken.size(), 2u);
    EXPECT_EQ(session.zhangjieid(), 102);

    // A local file is read, but never again by "begin", and never leads on.
    session.voiceloc("/tmp/书/小说.txt");  // a file system path is UTF-8
    // The UTF-8 path is reduced to its file name and converted to GBK.
    EXPECT_EQ(host.nowread, utf8ToGbk("小说.txt"));
    session.voicestopClick();
    session.voiceloc("/tmp/some/novel.txt");
    EXPECT_EQ(host.nowread, "novel.txt");
    EXPECT_EQ(host.states.back(), std::pair(VoiceState::Speaking, false));
    session.readvoiceEndStream(session.stream());
    EXPECT_EQ(session.state(), VoiceState::Stopped);
    // After a local file ends, begin speaks nothing: the count stays at the two chapter reads plus
    // the two files.
    session.voicebeginClick();
    EXPECT_EQ(speaker.spoken.size(), 4u);
}

TEST_F(Fixture, BossKeyPausesAndTheNextPressDoesNotResume) {
    session.voicebook(7, 101, "x", host.chapters[0].name);
    session.bosspause();
    EXPECT_EQ(session.state(), VoiceState::Paused);
    // A second press while paused leaves the session paused.
    session.bosspause();
    EXPECT_EQ(session.state(), VoiceState::Paused);
    EXPECT_TRUE(speaker.paused);
}

TEST_F(Fixture, SettingsAndMissingVoices) {
    host.settings.voicechoise = "2";
    host.settings.voicerate = "-4";
    host.settings.voicevolume = "35";
    session.voicebook(7, 101, "x", host.chapters[0].name);
    // The voice, rate and volume come from the settings.
    EXPECT_EQ(speaker.voice, 2);
    EXPECT_EQ(speaker.rate, -4);
    EXPECT_EQ(speaker.volume, 35);
    // Not numbers, or no such voice: the default voice, rate and volume stay.
    for (const char* bad : {"9", "abc", "", "1.5"}) {
        host.settings.voicechoise = bad;
        // For "9", rate and volume get "x", because 9 could pass as a rate or volume.
        host.settings.voicerate = *bad == '9' ? "x" : bad;
        host.settings.voicevolume = *bad == '9' ? "x" : bad;
        now += 1s;
        session.voicebook(7, 101, "x", host.chapters[0].name);
        // The voice falls back to 0, but setRate and setVolume are not called, so the fake keeps
        // -4 and 35.
        EXPECT_EQ(speaker.voice, 0) << bad;
        EXPECT_EQ(speaker.rate, -4) << bad;
        EXPECT_EQ(speaker.volume, 35) << bad;
    }

    speaker.voices = 0;
    now += 1s;
    const std::size_t spoken = speaker.spoken.size();
    session.voicebook(7, 102, "x", host.chapters[1].name);
    session.voiceloc("/tmp/a.txt");
    // With no voices, each start reports noVoices once and speaks nothing.
    EXPECT_EQ(host.noVoiceCalls, 2);
    EXPECT_EQ(speaker.spoken.size(), spoken);
    EXPECT_FALSE(session.busy());  // nothing started, so nothing blocks the next start
}

// The real engine on a sped-up silent clock, its events handed over through a queue as the
// window side's queued calls do.
TEST(VoiceSessionWithEngine, ReadsANovelToItsEndOnTheSilentClock) {
    // The engine's callbacks only push closures. The pump runs them on the test thread, so the
    // session is called from a single thread.
    struct Queue : SpeechSink {
        std::mutex mu;
        std::condition_variable cv;
        std::deque<std::function<void(VoiceSession&)>> calls;
        void push(std::function<void(VoiceSession&)> f) {
            std::lock_guard lk(mu);
            calls.push_back(std::move(f));
            cv.notify_all();
        }
        void onWord(int s, int p, int) override {
            push([s, p](VoiceSession& v) { v.readvoiceWord(s, p); });
        }
        void onEndStream(int s) override {
            push([s](VoiceSession& v) { v.readvoiceEndStream(s); });
        }
    } queue;
    FakeHost host;
    host.chapters = {{1, "c1", utf8ToGbk("第一章\r\n天亮了。")},
                     {2, "c2", ""},  // a missing file: speaking it ends at once
                     {3, "c3", utf8ToGbk("第三章\r\n完。")}};
    SpeechEngine::Options opt;
    opt.clockSpeed = 50;
    // clockSpeed 50 lets the chapters play out quickly on the silent clock.
    SpeechEngine engine(nullptr, &queue, opt);
    TimePoint now{};
    VoiceSession session(engine, host, [&] { return now; });
    session.voicebookx(host.bookid, "n", "first");
    // Pump the queue; every handed-over event comes one (fake) second later.
    auto pumpUntilStopped = [&] {
        for (;;) {
            std::unique_lock lk(queue.mu);
            // A 10 s wait with nothing queued ends the pump with false instead of hanging.
            if (!queue.cv.wait_for(lk, 10s, [&] { return !queue.calls.empty(); })) return false;
            auto f = std::move(queue.calls.front());
            queue.calls.pop_front();
            // The lock is released before running the call, so the engine's callbacks can push
            // more calls while it runs.
            lk.unlock();
            // One fake second per event carries each end past the start window, including the
            // immediate end of the empty chapter 2.
            now += 1s;
            f(session);
            if (session.state() == VoiceState::Stopped) return true;
        }
    };
    ASSERT_TRUE(pumpUntilStopped());
    // Each chapter went on to the next by itself (the missing one too), up to the last.
    EXPECT_EQ(session.zhangjieid(), 3);
    EXPECT_EQ(host.marked, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(host.capmemo, utf8ToGbk("第三章\r\n完。\r\n"));
    ASSERT_GE(host.words.size(), 8u);
    EXPECT_EQ(host.words.front(), 0);
    // Positions index into each chapter's own short text, so every word position stays below 10.
    for (int p : host.words) EXPECT_LT(p, 10);
    EXPECT_FALSE(engine.speaking());
}

}  // namespace
}  // namespace lumo
