// The settings dialog "选项配置" driven by its controls: showset, saving, "重置", key capture,
// the voice list, the caption preview and the proxy test against loopback servers.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>
#include <future>

#include "base/gbk.h"
#include "shell/settings.h"
#include "shell/ui/boxes.h"
#include "shell/ui/tsetform.h"
#include "support/proxy_servers.h"

using namespace lumo;
using namespace lumo::ui;

class SetformTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    // The dialog is built with a reference to this object. cleanup resets form before the next
    // init replaces it.
    std::unique_ptr<Settings> settings;
    std::unique_ptr<Tsetform> form;
    // The voice names the dialog lists. The lambda in make() reads this member on each call, so a
    // test changes the list by assigning here and then pressing "voicereb".
    QStringList voices;
    // The text of each message box, in order. The box kind is dropped.
    QStringList messages;
    // How many times the dialog went through execHook, that is, was shown modally.
    int shown = 0;

    // Builds the dialog over the current settings, with `voices` as its voice source. execHook
    // stands in for the modal run: it counts the call, shows the dialog without a nested event
    // loop and returns 0. That way showset returns at once, and the test can drive the controls
    // while the dialog stays visible.
    void make() {
        form = std::make_unique<Tsetform>(*settings, [this] { return voices; });
        form->execHook = [this](QDialog& d) {
            ++shown;
            d.show();
            return 0;
        };
    }
    // Finds a named child control of type T. A missing name or a wrong type aborts the whole run
    // with qFatal rather than failing one test, because every caller uses the result at once.
    template <typename T>
    T* child(const char* name) {
        T* w = form->findChild<T*>(QString::fromUtf8(name));
        if (!w) qFatal("no control %s", name);
        return w;
    }
    // Goes through QAbstractButton, so it serves check boxes, radio buttons and push buttons
    // alike.
    void click(const char* name) { child<QAbstractButton>(name)->click(); }
    // What the file says now.
    std::string saved(int index) {
        // Reads a separate Settings on the same path. newset fills the defaults, then getset
        // overlays the file. A key absent from the file, or a missing file, therefore reads as its
        // default: for example, sscount is "5" before any save.
        Settings s(settings->path());
        s.newset();
        s.getset();
        return s.get(index);
    }

  private slots:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QDir(dir->path()).mkpath(QStringLiteral("config"));
        // Points the XDG configuration folder inside the temporary folder, so the test never
        // touches the user's own.
        qputenv("XDG_CONFIG_HOME", (dir->path() + "/xdg").toUtf8());
        settings = std::make_unique<Settings>((dir->path() + "/config/set.ini").toStdString());
        settings->newset();
        settings->setready = true;
        voices = {QStringLiteral("Chinese (Mandarin)"), QStringLiteral("English")};
        messages.clear();
        shown = 0;
        // Records each message and answers true, so any question box is answered yes.
        setBoxAnswerer([this](const QString&, const QString& m) {
            messages << m;
            return true;
        });
        make();
    }
    void cleanup() {
        // The dialog goes first, while the Settings object it refers to still exists.
        form.reset();
        setBoxAnswerer(nullptr);
    }

    // Each put changes only memory; showset must copy the values into the controls and open the
    // page asked for. closehide "0" shows as closequit checked. A custom showkey selects its
    // custom radio and enables the edit. capkey, never put, keeps the default radio with its edit
    // disabled.
    void showsetFillsTheControlsOnThePageAsked() {
        settings->put(set::autodbook, "1");
        settings->put(set::closehide, "0");
        settings->put(set::showkey, "Ctrl+Alt+F12");
        settings->put(set::voicechoise, "1");
        settings->put(set::voicerate, "-3");
        settings->put(set::captioncolor, "#00FF00");
        settings->put(set::shadetype, "4");
        settings->put(set::proxyserver, "proxy.example");
        settings->put(set::proxypass, "secret");
        form->showset(Tsetform::Voice);
        QCOMPARE(shown, 1);
        QVERIFY(form->isVisible());
        QCOMPARE(form->page(), int(Tsetform::Voice));
        QVERIFY(child<QCheckBox>("closequit")->isChecked());
        QVERIFY(!child<QCheckBox>("toolbar")->isChecked());
        QVERIFY(child<QRadioButton>("showkeycustom")->isChecked());
        QVERIFY(child<QLineEdit>("showkeyv")->isEnabled());
        QCOMPARE(child<QLineEdit>("showkeyv")->text(), QStringLiteral("Ctrl+Alt+F12"));
        QVERIFY(child<QRadioButton>("capkeydef")->isChecked());
        QVERIFY(!child<QLineEdit>("capkeyv")->isEnabled());
        // voicechoise "1" selects the second of the two voices set in init.
        QCOMPARE(child<QComboBox>("voicecom")->currentIndex(), 1);
        QCOMPARE(child<QSlider>("voicerate")->value(), -3);
        QCOMPARE(child<QLabel>("voiceratev")->text(), QStringLiteral("-3"));
        QCOMPARE(form->color(set::captioncolor), QColor(0, 255, 0));
        QCOMPARE(child<QComboBox>("shadetype")->currentText(), QStringLiteral("从中间到左右"));
        // proxytype was never put, so this is its default entry.
        QCOMPARE(child<QComboBox>("proxytype")->currentText(), QStringLiteral("HTTP代理"));
        QCOMPARE(child<QLineEdit>("proxyserver")->text(), QStringLiteral("proxy.example"));
        // The password is masked, but the edit holds the stored text.
        QCOMPARE(child<QLineEdit>("proxypass")->echoMode(), QLineEdit::Password);
        QCOMPARE(child<QLineEdit>("proxypass")->text(), QStringLiteral("secret"));
        // Moving the rate shows the number at once.
        child<QSlider>("voicerate")->setValue(7);
        QCOMPARE(child<QLabel>("voiceratev")->text(), QStringLiteral("7"));
    }

    // Confirming ("RzBitBtn1") emits usesetx, setcaption and closeset in that order. The lambdas
    // show that memory already holds the new sscount when setcaption fires, while the file still
    // has the old value at closeset. The file is written only after all three signals.
    void confirmSavesAppliesInOrderAndWrites() {
        QStringList order;
        connect(form.get(), &Tsetform::usesetx, [&] { order << "usesetx"; });
        connect(form.get(), &Tsetform::setcaption, [&] {
            order << "setcaption";
            QCOMPARE(settings->get(set::sscount), std::string("8"));  // already in the list
        });
        connect(form.get(), &Tsetform::closeset, [&] {
            order << "closeset";
            QCOMPARE(saved(set::sscount), std::string("5"));  // not yet written
        });
        // A key the dialog has no control for must survive the save unchanged.
        settings->put(set::width, "1234");  // not shown by the dialog
        form->showset(0);
        child<QSpinBox>("sscount")->setValue(8);
        click("autostart");
        child<QRadioButton>("bosskeycustom")->setChecked(true);
        child<QLineEdit>("bosskeyv")->setText(QStringLiteral("Shift+Q"));
        child<QComboBox>("proxytype")->setCurrentIndex(0);
        child<QLineEdit>("proxypass")->setText(QStringLiteral("pw"));
        // Colours go through setColor rather than a control, and are saved as "#" plus two hex
        // digits per channel: 0x12, 0x34, 0x56 becomes "#123456".
        form->setColor(set::backcolor, QColor(0x12, 0x34, 0x56));
        click("RzBitBtn1");
        QCOMPARE(order, (QStringList{"usesetx", "setcaption", "closeset"}));
        QVERIFY(!form->isVisible());
        QCOMPARE(saved(set::sscount), std::string("8"));
        QCOMPARE(saved(set::autostart), std::string("1"));
        QCOMPARE(saved(set::bosskey), std::string("Shift+Q"));
        QCOMPARE(saved(set::proxytype), std::string("0"));
        QCOMPARE(saved(set::proxypass), std::string("pw"));
        QCOMPARE(saved(set::backcolor), std::string("#123456"));
        QCOMPARE(saved(set::width), std::string("1234"));
        // The voice combo was never touched, so its first entry, index 0, is what gets saved.
        QCOMPARE(saved(set::voicechoise), std::string("0"));
    }

    // The update's connections sit on the first page beside the search settings.
    void connectionsFieldIsShownAndSaved() {
        settings->put(set::connections, "40");  // beyond the field's range
        form->showset(0);
        auto* spin = child<QSpinBox>("connections");
        QCOMPARE(spin->minimum(), 1);
        QCOMPARE(spin->maximum(), 16);
        // "40" is clamped to the field's maximum of 16.
        QCOMPARE(spin->value(), 16);
        QVERIFY(spin->isVisibleTo(form.get()));
        spin->setValue(2);
        click("RzBitBtn1");
        QCOMPARE(saved(set::connections), std::string("2"));
        settings->put(set::connections, "x");  // no number: the field keeps its value
        form->showset(0);
        QCOMPARE(spin->value(), 2);
    }

    // A custom hotkey left empty saves as the default: capkey becomes "Alt+C" in memory and in the
    // file. showkey, never touched, is written as its default "Alt+B".
    void emptyCustomHotkeySavesTheDefault() {
        settings->put(set::capkey, "Ctrl+C");
        form->showset(1);
        QVERIFY(child<QRadioButton>("capkeycustom")->isChecked());
        child<QLineEdit>("capkeyv")->clear();
        click("RzBitBtn1");
        QCOMPARE(settings->get(set::capkey), std::string("Alt+C"));
        QCOMPARE(saved(set::capkey), std::string("Alt+C"));
        QCOMPARE(saved(set::showkey), std::string("Alt+B"));
    }

    // With no voices, the refresh empties the combo. Its current index is then -1, and that is the
    // value saved.
    void noVoicesStoresMinusOne() {
        voices.clear();
        click("voicereb");
        QCOMPARE(child<QComboBox>("voicecom")->count(), 0);
        form->showset(3);
        click("RzBitBtn1");
        QCOMPARE(saved(set::voicechoise), std::string("-1"));
    }

    // Refreshing rebuilds the list from the provider and resets the selection to the first entry,
    // even though the second was chosen before.
    void refreshRebuildsTheVoiceListAndSelectsTheFirst() {
        form->showset(3);
        child<QComboBox>("voicecom")->setCurrentIndex(1);
        voices = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
        click("voicereb");
        QCOMPARE(child<QComboBox>("voicecom")->count(), 3);
        QCOMPARE(child<QComboBox>("voicecom")->currentIndex(), 0);
    }

    // "重置" (RzBitBtn2) puts back what the Settings object holds, not the factory defaults. ssout
    // returns to the 20 that was put, and proxyserver, never put, returns to empty. The dialog is
    // not shown again, and the settings stay unchanged.
    void resetShowsTheSavedValuesAgain() {
        settings->put(set::ssout, "20");
        form->showset(0);
        child<QSpinBox>("ssout")->setValue(3);
        click("autoup");
        child<QRadioButton>("showkeycustom")->setChecked(true);
        child<QLineEdit>("showkeyv")->setText(QStringLiteral("Ctrl+Q"));
        child<QLineEdit>("proxyserver")->setText(QStringLiteral("changed"));
        click("RzBitBtn2");
        QCOMPARE(shown, 1);  // still the one modal showing
        QVERIFY(form->isVisible());
        QCOMPARE(child<QSpinBox>("ssout")->value(), 20);
        QVERIFY(child<QCheckBox>("autoup")->isChecked());
        QVERIFY(child<QRadioButton>("showkeydef")->isChecked());
        QVERIFY(!child<QLineEdit>("showkeyv")->isEnabled());
        QCOMPARE(child<QLineEdit>("proxyserver")->text(), QString());
        QCOMPARE(settings->get(set::ssout), std::string("20"));
    }

    // reject changes neither memory nor disk; the file is never even created. The controls keep
    // the edited value until the next showset reloads them.
    void closingWithoutConfirmChangesNothing() {
        form->showset(0);
        child<QSpinBox>("sscount")->setValue(2);
        form->reject();
        QCOMPARE(settings->get(set::sscount), std::string("5"));
        QVERIFY(!QFile::exists(QString::fromStdString(settings->path())));
        QCOMPARE(child<QSpinBox>("sscount")->value(), 2);  // until the next showset
        form->showset(0);
        QCOMPARE(child<QSpinBox>("sscount")->value(), 5);
    }

    // A stored value that does not fit its control leaves the control as it was: "many" is no
    // number, and "9" is beyond the two voices.
    void valuesThatAreNoNumbersLeaveTheirControls() {
        form->showset(0);
        child<QSpinBox>("sscount")->setValue(3);
        child<QComboBox>("voicecom")->setCurrentIndex(1);
        form->reject();
        settings->put(set::sscount, "many");
        settings->put(set::voicechoise, "9");
        form->showset(0);
        QCOMPARE(child<QSpinBox>("sscount")->value(), 3);
        QCOMPARE(child<QComboBox>("voicecom")->currentIndex(), 1);
    }

    // Expected texts: modifiers come first in the order Shift, Ctrl, Alt, then the key. A lone
    // modifier names itself. Shift with "!" is written as the unshifted "1". Space clears the
    // edit. A plain letter stands alone.
    void keyEditsCaptureKeyTexts_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::newRow("ctrl alt x")
            << int(Qt::Key_X) << int(Qt::ControlModifier | Qt::AltModifier) << "Ctrl+Alt+X";
        QTest::newRow("ctrl alone") << int(Qt::Key_Control) << int(Qt::NoModifier) << "Ctrl";
        QTest::newRow("shift f5") << int(Qt::Key_F5) << int(Qt::ShiftModifier) << "Shift+F5";
        QTest::newRow("shift 1") << int(Qt::Key_Exclam) << int(Qt::ShiftModifier) << "Shift+1";
        QTest::newRow("space") << int(Qt::Key_Space) << int(Qt::NoModifier) << "";
        QTest::newRow("letter") << int(Qt::Key_B) << int(Qt::NoModifier) << "B";
        QTest::newRow("all") << int(Qt::Key_F12)
                             << int(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)
                             << "Shift+Ctrl+Alt+F12";
    }
    // All three custom edits must capture the same way, each replacing its "old" text with the key
    // text.
    void keyEditsCaptureKeyTexts() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        form->showset(1);
        for (const char* name : {"showkeycustom", "capkeycustom", "bosskeycustom"})
            child<QRadioButton>(name)->setChecked(true);
        for (const char* name : {"showkeyv", "capkeyv", "bosskeyv"}) {
            QLineEdit* edit = child<QLineEdit>(name);
            edit->setText(QStringLiteral("old"));
            QTest::keyClick(edit, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            QCOMPARE(edit->text(), text);
        }
    }

    // Typing "ab" ends as "B" because each key press replaces the whole text with the key's name
    // rather than inserting a character.
    void typedCharactersDoNotGetIn() {
        form->showset(1);
        child<QRadioButton>("capkeycustom")->setChecked(true);
        QLineEdit* edit = child<QLineEdit>("capkeyv");
        QTest::keyClicks(edit, QStringLiteral("ab"));
        QCOMPARE(edit->text(), QStringLiteral("B"));
    }

    // The preview (demo()) follows the caption page as each control changes, with no save. The
    // defaults show red, shaded, bold text. A horizontal caption makes the preview box wider than
    // it is tall.
    void previewFollowsTheCaptionPage() {
        settings->put(set::vertical, "0");
        form->showset(4);
        QCOMPARE(form->demo().color, QColor(255, 0, 0));
        QVERIFY(form->demo().shade);
        QVERIFY(form->capdem()->width() > form->capdem()->height());
        form->setColor(set::captioncolor, QColor(0, 0, 255));
        QCOMPARE(form->demo().color, QColor(0, 0, 255));
        click("showshade");
        QVERIFY(!form->demo().shade);
        click("showback");
        QVERIFY(form->demo().back);
        child<QSpinBox>("captionsize")->setValue(44);
        QCOMPARE(form->demo().font.pointSize(), 44);
        click("captionbold");
        QVERIFY(!form->demo().font.bold());
        form->reject();
        settings->put(set::vertical, "1");  // only the file can say so: the box is hidden
        form->showset(4);
        QVERIFY(!child<QCheckBox>("vertical")->isVisible());
        // With vertical on, the preview box turns taller than it is wide.
        QVERIFY(form->demo().vertical);
        QVERIFY(form->capdem()->height() > form->capdem()->width());
        // It paints without trouble either way.
        QVERIFY(!form->capdem()->grab().isNull());
    }

    // A font name this machine lacks still appears as the combo text. It is saved back unchanged,
    // as the same GBK bytes that were put.
    void aFontThisMachineLacksStaysTheSetting() {
        const std::string font = utf8ToGbk("不存在的字体");
        settings->put(set::captionfont, font);
        form->showset(4);
        QCOMPARE(child<QComboBox>("fontcom")->currentText(), QStringLiteral("不存在的字体"));
        click("RzBitBtn1");
        QCOMPARE(saved(set::captionfont), font);
        // The font list has no "@" names.
        QComboBox* fonts = child<QComboBox>("fontcom");
        for (int i = 0; i < fonts->count(); ++i) QVERIFY(!fonts->itemText(i).startsWith('@'));
    }

    // These buttons only emit requests, checked with one spy each. setPage switches to page 3
    // before the second button is clicked.
    void otherButtonsAskTheMainWindow() {
        QSignalSpy viewmode(form.get(), &Tsetform::viewmodeRequested);
        QSignalSpy help(form.get(), &Tsetform::voiceHelpRequested);
        form->showset(2);
        click("viewmodeb");
        form->setPage(3);
        click("voicehelpb");
        QCOMPARE(viewmode.count(), 1);
        QCOMPARE(help.count(), 1);
    }

    // The test goes through the proxy of the dialog even with "启用代理" off, to a page only
    // the proxy can reach.
    void proxyTestThroughTheDialogsProxy() {
        const std::string marker = utf8ToGbk("墨页灯官方网站");
        // The proxy answers only the test URL, with a title holding the marker. Any other URL gets
        // nullopt, which makes the second run fail.
        test::HttpProxy proxy([&](const std::string& url) -> std::optional<std::string> {
            if (url == "http://proxytest.invalid/") return "<title>" + marker + "</title>";
            return std::nullopt;
        });
        // Pairs the URL to fetch with the text the page must contain for the test to succeed.
        form->testPage = {"http://proxytest.invalid/", marker};
        form->showset(5);
        QVERIFY(!child<QCheckBox>("useproxy")->isChecked());
        child<QLineEdit>("proxyserver")->setText(QStringLiteral("127.0.0.1"));
        child<QLineEdit>("proxyport")->setText(QString::number(proxy.port()));
        child<QLineEdit>("proxyuser")->setText(QStringLiteral("u"));
        child<QLineEdit>("proxypass")->setText(QStringLiteral("p"));
        QSignalSpy done(form.get(), &Tsetform::proxyTested);
        click("proxytestb");
        // The button stays disabled while a test runs and is enabled again once proxyTested is
        // emitted.
        QVERIFY(!child<QPushButton>("proxytestb")->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 20000);
        QCOMPARE(messages, QStringList{QStringLiteral("测试成功！")});
        QVERIFY(child<QPushButton>("proxytestb")->isEnabled());
        // Exactly one request reached the proxy, and it carried the user and password as Basic
        // credentials.
        QCOMPARE(proxy.seen().size(), size_t(1));
        QCOMPARE(proxy.seen()[0].proxyAuth, std::string("Basic dTpw"));  // u:p

        // The wrong page, and a port that is no number.
        form->testPage = {"http://proxytest.invalid/other", marker};
        click("proxytestb");
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, 20000);
        form->testPage = {"http://proxytest.invalid/", marker};
        // "80a" is no port. The third run fails without reaching the proxy, so seen() stays at
        // two.
        child<QLineEdit>("proxyport")->setText(QStringLiteral("80a"));
        click("proxytestb");
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 3, 20000);
        QCOMPARE(messages, (QStringList{QStringLiteral("测试成功！"), QStringLiteral("测试失败！"),
                                        QStringLiteral("测试失败！")}));
        QCOMPARE(proxy.seen().size(), size_t(2));
        // Nothing of the test was saved.
        QCOMPARE(settings->get(set::proxyserver), std::string());
    }

    void closingDuringAProxyTestIsSafe() {
        // The proxy handler blocks until this promise is set, keeping the test in flight while the
        // dialog is destroyed.
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        test::HttpProxy proxy([&](const std::string&) -> std::optional<std::string> {
            released.wait();
            return std::nullopt;
        });
        form->showset(5);
        child<QLineEdit>("proxyserver")->setText(QStringLiteral("127.0.0.1"));
        child<QLineEdit>("proxyport")->setText(QString::number(proxy.port()));
        click("proxytestb");
        QVERIFY(form->proxyTestRunning());
        form.reset();  // stops the test; nothing is reported to a dialog that is gone
        // The handler is let go only after the dialog is gone. Any answer therefore arrives after
        // destruction, and processEvents gives it the chance to show a box.
        release.set_value();
        QCoreApplication::processEvents();
        QVERIFY(messages.isEmpty());
    }

    // Pictures of the six pages for the documentation (docs/settings-screenshot.sh), with the
    // voices espeak-ng has installed. Skipped unless LUMO_SHOT_DIR names a folder.
    void screenshots() {
        const QString out = qEnvironmentVariable("LUMO_SHOT_DIR");
        if (out.isEmpty()) QSKIP("LUMO_SHOT_DIR is not set");
        // Built without a voice source, unlike make(), so the list is not the fixture's `voices`.
        // execHook is replaced again, this time without counting.
        form = std::make_unique<Tsetform>(*settings);
        form->execHook = [](QDialog& d) {
            d.show();
            return 0;
        };
        // Filled in so the key and proxy pages show values in the pictures.
        settings->put(set::capkey, "Ctrl+Alt+C");
        settings->put(set::proxyserver, "127.0.0.1");
        settings->put(set::proxyport, "3128");
        form->showset(0);
        // Waits for the window to be exposed so grab renders real content.
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        for (int page = 0; page < Tsetform::PageCount; ++page) {
            form->setPage(page);
            // Lets the newly chosen page lay out before it is grabbed.
            QCoreApplication::processEvents();
            QVERIFY(form->grab().save(out + QStringLiteral("/settings-%1.png").arg(page)));
        }
    }
};

QTEST_MAIN(SetformTest)
#include "setform_test.moc"
