// The reader's console: quiet at start by default, everything with --verbose or
// LUMOPAGE_VERBOSE=1. Runs the real program in a temporary program folder.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class ConsoleTest : public QObject {
    Q_OBJECT

    // The program's console output (both streams) for one start that takes a screenshot and
    // quits.
    QString run(const QStringList& args, const QString& verboseEnv) {
        QTemporaryDir home;
        QDir(home.path()).mkpath("db");
        QDir(home.path()).mkpath("config");
        QFile::copy(LUMO_TEST_LIBRARY_DB, home.path() + "/db/book.dat");
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LUMOPAGE_HOME", home.path());
        env.remove("QT_LOGGING_RULES");
        env.remove("LUMOPAGE_VERBOSE");
        env.remove("XDG_RUNTIME_DIR");  // Qt complains where it is missing
        if (!verboseEnv.isEmpty()) env.insert("LUMOPAGE_VERBOSE", verboseEnv);
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(LUMO_PROGRAM, QStringList(args) << "--screenshot" << home.path() + "/shot.png");
        if (!p.waitForFinished(90000)) {
            p.kill();
            p.waitForFinished();
            return QStringLiteral("(did not end)");
        }
        return QString::fromLocal8Bit(p.readAll());
    }

  private slots:
    void quietUnlessAskedForMore() {
        const struct {
            QStringList args;
            const char* env;
            bool engineLines;
        } cases[] = {
            {{}, "", false},
            {{"--verbose"}, "", true},
            {{}, "1", true},
        };
        for (const auto& c : cases) {
            const QString out = run(c.args, c.env);
            QVERIFY2(!out.contains("(did not end)"), qPrintable(out));
            QCOMPARE(out.contains("qt.webenginecontext"), c.engineLines);
            if (!c.engineLines) {
                QVERIFY2(!out.contains("Sandboxing disabled"), qPrintable(out));
                QVERIFY2(!out.contains("XDG_RUNTIME_DIR"), qPrintable(out));
            }
        }
    }
};

QTEST_GUILESS_MAIN(ConsoleTest)
#include "console_test.moc"
