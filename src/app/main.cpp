// lumopage: the reader program.
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include "app/app.h"
#include "app/consolelog.h"
#include "shell/ui/qttranslations.h"
#include "shell/ui/tmainform.h"

int main(int argc, char* argv[]) {
    // Rule evaluation cuts megabyte pages into fresh strings again and again; keeping freed
    // memory instead of handing it back makes it several times faster (page faults dominate).
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    // The browser engine refuses to start as root with its sandbox on.
    if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    lumo::setUpConsole(lumo::verboseConsole(argc, argv));
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("lumopage"));
    QApplication::setQuitOnLastWindowClosed(false);
    lumo::ui::installQtTranslations(qapp);

    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption shot(QStringLiteral("screenshot"),
                            QStringLiteral("Save a picture of the main window after start-up "
                                           "and quit."),
                            QStringLiteral("file"));
    QCommandLineOption novel(QStringLiteral("open-novel"),
                             QStringLiteral("Show this novel's chapter list after start-up."),
                             QStringLiteral("bookid"));
    QCommandLineOption read(QStringLiteral("read-unread"),
                            QStringLiteral("With --open-novel: show its first unread chapter in "
                                           "the reader view."));
    QCommandLineOption aloud(QStringLiteral("read-aloud"),
                             QStringLiteral("With --open-novel: read the selected chapter "
                                            "aloud."));
    QCommandLineOption verbose(QStringLiteral("verbose"),
                               QStringLiteral("Show every message of the program and its browser "
                                              "engine on the console (also LUMOPAGE_VERBOSE=1)."));
    parser.addOption(verbose);
    parser.addOption(shot);
    parser.addOption(novel);
    parser.addOption(read);
    parser.addOption(aloud);
    parser.process(qapp);

    lumo::App app;
    app.start();

    if (parser.isSet(novel) || parser.isSet(shot)) {
        // After the deferred start-up (first tick at 100 ms) and a moment to paint.
        QTimer::singleShot(1500, &app, [&] {
            if (parser.isSet(novel)) app.openNovel(parser.value(novel).toInt());
            const bool reading = parser.isSet(novel) && parser.isSet(read);
            if (QToolButton* unread = app.mainform()->button(QStringLiteral("vnoreadb"));
                reading && unread)
                unread->click();
            if (QToolButton* speak = app.mainform()->button(QStringLiteral("RzToolButton12"));
                parser.isSet(novel) && parser.isSet(aloud) && speak)
                speak->click();
            if (!parser.isSet(shot)) return;
            app.mainform()->booktree()->expandAll();
            // The reader view loads its template and then the chapter: give it longer.
            QTimer::singleShot(reading ? 4000 : 1500, &app, [&] {
                const bool ok = app.mainform()->saveScreenshot(parser.value(shot));
                QCoreApplication::exit(ok ? 0 : 1);
            });
        });
    }
    return qapp.exec();
}
