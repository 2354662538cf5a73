// "朗读" on a chapter of about 5,000 characters: from the command to the first word shown in
// the caption window, through the controller (chapter file read and prepared, engine set up,
// synthesis, the event back on the GUI thread), on a real-time silent clock, offscreen. The
// first start of a process also makes the speech engine. Beside it, in the same run: bare
// espeak-ng from the text to its first word event.
#include <benchmark/benchmark.h>
#include <espeak-ng/speak_lib.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <memory>

#include "base/files.h"
#include "base/gbk.h"
#include "base/paths.h"
#include "library/library.h"
#include "shell/settings.h"
#include "voice/speechengine.h"
#include "voice/ui/tcapform.h"
#include "voice/ui/voicecontroller.h"

namespace {

using Clock = std::chrono::steady_clock;

// About 5,000 Chinese characters in lines of 30 to 60, as a raw GBK chapter file.
std::string chapterText() {
    const char* sentences[] = {
        "天色渐渐暗了下来，山路上只剩下他一个人。",
        "他停下脚步，回头望了一眼远处的灯火。",
        "风从林子里吹过来，带着一股潮湿的泥土气味。",
        "“你还要走多远？”老人问道。",
        "少年没有回答，只是把背上的包袱紧了紧。",
        "第二天清晨，雾气还没有散去，集市上已经热闹起来。",
    };
    std::string utf8 = "第一百二十三章 夜路\n\n";
    std::size_t chars = 12;
    for (int i = 0; chars < 5000; ++i) {
        std::string line = "　　";
        for (int k = 0; k < 2 + i % 2; ++k) line += sentences[(i * 7 + k) % 6];
        chars += 2 + (line.size() - 6) / 3;
        utf8 += line + "\n";
    }
    return lumo::utf8ToGbk(utf8);
}

struct Reader {
    QTemporaryDir dir;
    lumo::Library library;
    std::unique_ptr<lumo::Settings> settings;
    std::unique_ptr<lumo::ui::Tcapform> capform;
    std::unique_ptr<lumo::ui::VoiceController> voice;
    Clock::time_point now = Clock::now();
    int bookid = 0;
    lumo::VoiceChapter chapter;

    Reader() {
        lumo::setProgramFolder(dir.path().toStdString() + "/");
        for (const char* d : {"db", "config", "book"}) QDir(dir.path()).mkpath(d);
        QFile::copy(LUMO_BENCH_LIBRARY_DB, dir.path() + "/db/book.dat");
        library.connectioncreat();
        settings = std::make_unique<lumo::Settings>(lumo::programPath("config/set.ini"));
        settings->newset();
        settings->setready = true;
        const int type = *library.appendType("t");
        bookid = *library.appendNovel(type, "n", "a", "http://x/");
        library.addChapter(bookid, "c", "", "http://x/1", 1);
        chapter = {library.newestChapter(bookid).row->zhangjieid, "c"};
        lumo::makeDirs(lumo::programPath("book/" + std::to_string(bookid)));
        lumo::writeFileAtomic(lumo::programPath("book/" + std::to_string(bookid) + "/" +
                                                std::to_string(chapter.zhangjieid) + ".txt"),
                              chapterText());
        capform = std::make_unique<lumo::ui::Tcapform>(*settings);
        lumo::ui::VoiceController::Options o;
        // Playback on a silent clock at real speed; the start window never holds a start back.
        o.speaker = [](lumo::SpeechSink& sink) -> std::unique_ptr<lumo::Speaker> {
            return std::make_unique<lumo::SpeechEngine>(nullptr, &sink);
        };
        o.clock = [this] { return now; };
        voice = std::make_unique<lumo::ui::VoiceController>(library, *settings,
                                                            lumo::ui::VoiceBar{}, *capform, o);
        voice->currentNovel = [this] { return lumo::ui::VoiceNovel{bookid, "n"}; };
        voice->selectedChapter = [this] { return chapter; };
    }

    // "朗读" until the caption shows the first line; seconds.
    double langdu() {
        now += std::chrono::seconds(10);
        capform->clearCaption();
        QEventLoop loop;
        QObject::connect(capform.get(), &lumo::ui::Tcapform::captionChanged, &loop,
                         [&](const QString& line) {
                             if (!line.isEmpty()) loop.quit();
                         });
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        QElapsedTimer t;
        t.start();
        voice->RzToolButton12Click();
        loop.exec();
        const double s = t.nsecsElapsed() / 1e9;
        voice->voicestopClick();
        return s;
    }
};

std::unique_ptr<Reader> theReader;  // made after, and gone before, the application

Reader& reader() {
    if (!theReader) theReader = std::make_unique<Reader>();
    return *theReader;
}

void BM_Langdu_FirstStartOfTheProcess(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(reader().langdu());
}
BENCHMARK(BM_Langdu_FirstStartOfTheProcess)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_Langdu_FirstWord(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(reader().langdu());
}
BENCHMARK(BM_Langdu_FirstWord)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Bare espeak-ng: the chapter's UTF-8 text to its first word event, in one espeak_Synth call.
struct Bare {
    static inline bool seen = false;
    static inline Clock::time_point firstWord;
    static int cb(short*, int, espeak_EVENT* ev) {
        for (; ev && ev->type != espeakEVENT_LIST_TERMINATED; ++ev)
            if (ev->type == espeakEVENT_WORD && ev->length > 0 && !seen) {
                seen = true;
                firstWord = Clock::now();
            }
        return seen ? 1 : 0;
    }
};

void BM_FirstWord_BareEspeak(benchmark::State& state) {
    reader().voice.reset();  // espeak-ng set up as the program does, its engine gone
    const std::string utf8 = lumo::gbkToUtf8(chapterText());
    for (auto _ : state) {
        Bare::seen = false;
        espeak_SetSynthCallback(&Bare::cb);
        espeak_SetVoiceByName("cmn");
        const auto t0 = Clock::now();
        espeak_Synth(utf8.c_str(), utf8.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                     nullptr);
        state.SetIterationTime(std::chrono::duration<double>(Bare::firstWord - t0).count());
    }
}
BENCHMARK(BM_FirstWord_BareEspeak)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    theReader.reset();
    return 0;
}
