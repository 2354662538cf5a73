#include "voice/ui/qtaudiooutput.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <cstdlib>
#include <vector>

#include "base/gbk.h"
#include "voice/speechengine.h"

namespace lumo {
namespace {

// Bounds every wait on the sound server; generous for a loaded machine, never reached when
// it works.
constexpr int kPatienceMs = 30000;

// Needs a sound server; machines without one skip (the engine uses the silent clock there).
// Where PULSE_SERVER names one (scripts/test starts one with a null sink), no device is a fault.
#define LUMO_OUTPUT_OR_SKIP(out)                                                      \
    auto out = QtAudioOutput::create();                                               \
    if (!out) {                                                                       \
        ASSERT_EQ(std::getenv("PULSE_SERVER"), nullptr) << "no device on the server"; \
        GTEST_SKIP() << "no audio output device";                                     \
    }

TEST(QtAudioOutput, PlaysPausesAndStopsWhenADeviceExists) {
    int argc = 1;
    char name[] = "test_voice_ui";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    LUMO_OUTPUT_OR_SKIP(out);
    ASSERT_TRUE(out->start(PcmFormat{22050, 1}));
    auto pumpUntil = [&](auto pred, int ms) {
        QElapsedTimer t;
        t.start();
        while (!pred() && t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return pred();
    };
    const std::vector<std::int16_t> quiet(22050 / 2, 0);  // half a second
    out->write(quiet.data(), quiet.size());
    ASSERT_TRUE(pumpUntil([&] { return out->playedFrames() > 1000; }, kPatienceMs));
    out->pause();
    pumpUntil([] { return false; }, 200);
    const std::int64_t held = out->playedFrames();
    pumpUntil([] { return false; }, 200);
    EXPECT_LE(out->playedFrames(), held + 2205);  // at most what was under way
    out->resume();
    EXPECT_TRUE(pumpUntil([&] { return out->playedFrames() == 11025; }, kPatienceMs));
    out->stop();
    EXPECT_EQ(out->playedFrames(), 0);
    out->write(quiet.data(), 2205);
    EXPECT_TRUE(pumpUntil([&] { return out->playedFrames() == 2205; }, kPatienceMs));
}

TEST(QtAudioOutput, CarriesTheEngineAtRealTime) {
    int argc = 1;
    char name[] = "test_voice_ui";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    LUMO_OUTPUT_OR_SKIP(out);
    struct Sink : SpeechSink {
        std::atomic<int> words{0}, ended{0};
        void onWord(int, int, int) override { ++words; }
        void onEndStream(int s) override { ended = s; }
    } sink;
    SpeechEngine engine(std::move(out), &sink);
    QElapsedTimer t;
    t.start();
    const int s = engine.speak(utf8ToGbk("你好，世界。"));
    while (sink.ended != s && t.elapsed() < kPatienceMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(sink.ended, s);
    EXPECT_EQ(sink.words, 4);
    EXPECT_GT(t.elapsed(), 1000);  // the sound takes about two seconds to play
}

}  // namespace
}  // namespace lumo
