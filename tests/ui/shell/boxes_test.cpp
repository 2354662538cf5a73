// The notice and confirm boxes, Delayx and the key texts of the hotkey settings.
#include "shell/ui/boxes.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "shell/ui/delayx.h"
#include "shell/ui/hotkeytext.h"
#include "shell/ui/qttranslations.h"
#include "shell/ui/tqrform.h"
#include "shell/ui/ttsform.h"

using namespace lumo::ui;

class BoxesTest : public QObject {
    Q_OBJECT
  private slots:
    void cleanup() { setBoxAnswerer(nullptr); }

    void noticeWidth_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("okLeft");
        // 15 bytes: 7 * 13 + 75 = 166, raised to the least width.
        QTest::newRow("short") << QStringLiteral("连接数据库失败!") << 180 << 52;
        QTest::newRow("empty") << QString() << 180 << 52;
        // 40 Chinese characters: 80 bytes, 40 * 13 + 75.
        QTest::newRow("long") << QString(40, QChar(0x4E2D)) << 595 << 260;
        // Odd byte counts round down: 9 bytes count as 4 pairs.
        QTest::newRow("odd ascii") << QStringLiteral("abcdefghijklmnopqrstuvwxyz1") << 244 << 84;
    }
    void noticeWidth() {
        QFETCH(QString, message);
        QFETCH(int, width);
        QFETCH(int, okLeft);
        const BoxGeometry g = tsxxGeometry(message);
        QCOMPARE(g.width, width);
        QCOMPARE(g.okLeft, okLeft);
        QCOMPARE(g.cancelLeft, -1);
        Ttsform::instance()->prepare(message);
        QCOMPARE(Ttsform::instance()->width(), width);
        QCOMPARE(Ttsform::instance()->okButton()->x(), okLeft);
        QCOMPARE(Ttsform::instance()->tsxx()->text(), message);
    }

    void confirmWidth_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("okLeft");
        QTest::addColumn<int>("cancelLeft");
        QTest::newRow("40 chinese") << QString(40, QChar(0x4E2D)) << 600 << 218 << 306;
        QTest::newRow("short") << QStringLiteral("确认删除？") << 260 << 48 << 136;
    }
    void confirmWidth() {
        QFETCH(QString, message);
        QFETCH(int, width);
        QFETCH(int, okLeft);
        QFETCH(int, cancelLeft);
        const BoxGeometry g = qrxxGeometry(message);
        QCOMPARE(g.width, width);
        QCOMPARE(g.okLeft, okLeft);
        QCOMPARE(g.cancelLeft, cancelLeft);
        Tqrform* box = Tqrform::instance();
        box->prepare(message);
        QCOMPARE(box->width(), width);
        QCOMPARE(box->okButton()->x(), okLeft);
        QCOMPARE(box->cancelButton()->x(), cancelLeft);
    }

    // The real modal boxes, closed from inside their own event loop.
    void confirmAnswers() {
        Tqrform* box = Tqrform::instance();
        QTimer::singleShot(0, box, [box] { box->okButton()->click(); });
        QVERIFY(qrxx(QStringLiteral("确实要删除？")));
        QTimer::singleShot(0, box, [box] { box->cancelButton()->click(); });
        QVERIFY(!qrxx(QStringLiteral("确实要删除？")));
        // The window's close button answers no, even after an earlier yes.
        QTimer::singleShot(0, box, [box] { box->okButton()->click(); });
        QVERIFY(qrxx(QStringLiteral("a")));
        QTimer::singleShot(0, box, [box] { box->close(); });
        QVERIFY(!qrxx(QStringLiteral("a")));
        QVERIFY(!box->isVisible());

        Ttsform* notice = Ttsform::instance();
        QTimer::singleShot(0, notice, [notice] { notice->okButton()->click(); });
        tsxx(QStringLiteral("保存成功!"));
        QVERIFY(!notice->isVisible());
    }

    // A "no" with the mouse leaves the focus on "取消"; the next box still answers Enter with
    // "确认", as every box opens with the same default.
    void enterConfirmsAfterAnEarlierNo() {
        Tqrform* box = Tqrform::instance();
        QTimer::singleShot(0, box, [box] {
            (void)QTest::qWaitForWindowActive(box);
            QTest::mouseClick(box->cancelButton(), Qt::LeftButton);
        });
        QVERIFY(!qrxx(QStringLiteral("确认要删除当前小说？")));
        QTimer::singleShot(0, box, [box] {
            // Enter goes where a user's would: to the focused button of the active box.
            (void)QTest::qWaitForWindowActive(box);
            QWidget* focused = QApplication::focusWidget();
            QTest::keyClick(focused ? focused : box, Qt::Key_Return);
        });
        QVERIFY(qrxx(QStringLiteral("确认要删除当前小说？")));
        QVERIFY(!box->isVisible());
    }

    // Messages quote names from the library and texts from sites: nothing in them is markup,
    // and the boxes carry the program's name, not an internal one.
    void boxesShowTheMessageLiterallyUnderTheProgramsName() {
        const QString message = QStringLiteral("找不到 '书\"引\"<b>&amp;'");
        Ttsform* notice = Ttsform::instance();
        Tqrform* confirm = Tqrform::instance();
        notice->prepare(message);
        confirm->prepare(message);
        for (QDialog* box : {static_cast<QDialog*>(notice), static_cast<QDialog*>(confirm)})
            QCOMPARE(box->windowTitle(), QStringLiteral("墨页灯"));
        QCOMPARE(notice->objectName(), QStringLiteral("Ttsform"));
        QCOMPARE(confirm->objectName(), QStringLiteral("Tqrform"));
        for (QLabel* label : {notice->tsxx(), confirm->qrxx()}) {
            QCOMPARE(label->text(), message);
            QCOMPARE(label->textFormat(), Qt::PlainText);
        }
    }

    // Qt's own dialogs speak Chinese like the rest of the program.
    void qtTextsInChinese() {
        QVERIFY(installQtTranslations(*QCoreApplication::instance()));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
    }

    void seamAnswersWithoutShowing() {
        QStringList seen;
        setBoxAnswerer([&](const QString& kind, const QString& message) {
            seen << kind + QLatin1Char(':') + message;
            return true;
        });
        tsxx(QStringLiteral("连接数据库失败!"));
        QVERIFY(qrxx(QStringLiteral("确认？")));
        QCOMPARE(seen, (QStringList{QStringLiteral("tsxx:连接数据库失败!"),
                                    QStringLiteral("qrxx:确认？")}));
        QVERIFY(!Ttsform::instance()->isVisible());
    }

    void hotkeyText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("key");
        QTest::newRow("Ctrl+Alt+F12") << "Ctrl+Alt+F12" << 3 << 123;
        QTest::newRow("Shift+Z") << "Shift+Z" << 4 << 90;
        QTest::newRow("Alt alone") << "Alt" << 1 << 0;
        QTest::newRow("Alt+B") << "Alt+B" << 1 << 66;
        QTest::newRow("digit") << "Ctrl+5" << 2 << 53;
        QTest::newRow("F1") << "Shift+F1" << 4 << 112;
        QTest::newRow("all three") << "Shift+Ctrl+Alt+X" << 7 << 88;
        QTest::newRow("any order") << "Alt+Shift+Q" << 5 << 81;
        QTest::newRow("F13 is no key") << "Alt+F13" << 1 << 0;
        QTest::newRow("F0 is no key") << "Alt+F0" << 1 << 0;
        QTest::newRow("two letters") << "Alt+AB" << 1 << 0;
        QTest::newRow("empty") << "" << 0 << 0;
        QTest::newRow("no modifier") << "F5" << 0 << 116;
    }
    void hotkeyText() {
        QFETCH(QString, text);
        QFETCH(int, modifiers);
        QFETCH(int, key);
        QCOMPARE(parseHotkeyText(text), (HotkeyCode{modifiers, key}));
    }

    void delayKeepsEventsFlowing() {
        Delayx(0);  // returns at once
        bool fired = false;
        QTimer::singleShot(0, [&] { fired = true; });
        QElapsedTimer t;
        t.start();
        Delayx(250);
        QVERIFY(fired);
        QVERIFY(t.elapsed() >= 290);  // rounded up to three steps of 100 ms
    }
};

QTEST_MAIN(BoxesTest)
#include "boxes_test.moc"
