// The template editor: values read from the template, written back with their units, the
// defaults going only to the preview copy, and the sample chapter in the preview.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include "base/files.h"
#include "base/gbk.h"
#include "base/paths.h"
#include "reading/ui/coloredit.h"
#include "reading/ui/embeddedwb.h"
#include "reading/ui/tviewmodeform.h"

using namespace lumo;
using lumo::ui::Tviewmodeform;

// Each test slot gets a fresh form from init(), over a temporary program folder whose
// book/bank.html is a copy of the test template; cleanup() removes the form and the files it may
// have written.
class ViewmodeformTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<Tviewmodeform> form;

    // Reads book files through programPath, so it only sees the form's output after init() has
    // pointed the program folder at the temporary directory.
    std::string file(const char* name) { return readtxt(programPath(std::string("book/") + name)); }

    // Returns the preview's visible body text, or an empty string if the page has no body or no
    // result arrives within ten seconds.
    QString previewText() {
        QVariant out;
        bool got = false;
        // runJavaScript answers asynchronously, so the callback records the value and sets got,
        // and qWaitFor keeps the event loop running until then.
        form->viewmode()->page()->runJavaScript("document.body ? document.body.innerText : ''",
                                                QWebEngineScript::ApplicationWorld,
                                                [&](const QVariant& v) {
                                                    out = v;
                                                    got = true;
                                                });
        if (!QTest::qWaitFor([&] { return got; }, 10000)) return QString();
        return out.toString();
    }

  private slots:
    // Any bank.html already there is removed first because QFile::copy does not overwrite an
    // existing file. The form is built after the copy so that it reads the fresh template.
    void init() {
        QVERIFY(dir.isValid());
        setProgramFolder(dir.path().toStdString() + "/");
        QDir(dir.path()).mkpath("book");
        QFile::remove(dir.path() + "/book/bank.html");
        QVERIFY(QFile::copy(LUMO_TEST_TEMPLATE, dir.path() + "/book/bank.html"));
        form = std::make_unique<Tviewmodeform>(true);
    }
    // The form goes first, then temp.html and default.html, so a release template written by one
    // test does not change what "defaults" bring back in another.
    void cleanup() {
        form.reset();
        QFile::remove(dir.path() + "/book/temp.html");
        QFile::remove(dir.path() + "/book/default.html");
        setProgramFolder("");
    }

    void showingReadsTheTemplateAndPreviewsTheSample() {
        // The spy exists before show() so the previewFilled emitted after showing is not missed.
        QSignalSpy filled(form.get(), &Tviewmodeform::previewFilled);
        form->show();
        QCOMPARE(form->backcolor->selectedColor(), rgb(0xf6, 0xf1, 0xe4));
        QCOMPARE(form->bodyfont->currentText(), QString("宋体,Noto Serif CJK SC,serif"));
        QCOMPARE(form->bodysize->value(), 13);
        QCOMPARE(form->bodyheight->value(), 180);
        QVERIFY(!form->bodyblod->isChecked());
        QCOMPARE(form->headsize->value(), 19);
        QCOMPARE(form->headcolor->selectedColor(), rgb(0x7a, 0x3e, 0x10));
        QVERIFY(form->headblod->isChecked());
        QCOMPARE(form->linecolor->selectedColor(), rgb(0xff, 0x99, 0x00));
        QCOMPARE(form->linesize->value(), 1);
        // Waits for the preview to load, then checks that it shows the sample chapter.
        QVERIFY(filled.wait(20000));
        const QString text = previewText();
        QVERIFY2(text.contains("标题：误佳期") && text.contains("还道人间好"), qPrintable(text));
    }

    void savingWritesTheValuesWithTheirUnits() {
        form->show();
        form->bodysize->setValue(14);
        form->bodyheight->setValue(150);
        form->bodyblod->setChecked(true);
        // RzBitBtn4 saves and hides the form. Each spin value gets its unit, so 14 is written as
        // "font-size:14pt;" and 150 as "line-height:150%;". The untouched background keeps its hex
        // form, and the [[content]] marker survives.
        form->RzBitBtn4->click();
        const std::string saved = file("bank.html");
        QVERIFY(saved.find("font-size:14pt;") != std::string::npos);
        QVERIFY(saved.find("line-height:150%;") != std::string::npos);
        QVERIFY(saved.find("body{background:#f6f1e4;") != std::string::npos);
        QVERIFY(saved.find("[[content]]") != std::string::npos);
        QVERIFY(!form->isVisible());
    }

    void defaultsGoOnlyToThePreviewCopy() {
        const std::string before = file("bank.html");
        QSignalSpy filled(form.get(), &Tviewmodeform::previewFilled);
        form->show();
        // RzBitBtn2 loads the built-in defaults into the controls. Cancelling must leave bank.html
        // byte for byte as it was, and the defaults reach only temp.html.
        form->RzBitBtn2->click();
        QCOMPARE(form->bodysize->value(), 12);
        QCOMPARE(form->backcolor->selectedColor(), rgb(255, 255, 255));
        form->reject();
        QCOMPARE(file("bank.html"), before);
        const std::string temp = file("temp.html");
        QVERIFY(temp.find("body{background:#ffffff;") != std::string::npos);
        QVERIFY(temp.find("font-size:12pt;") != std::string::npos);
        QVERIFY(filled.wait(20000));
    }

    // A release's template (written beside the user's as book/default.html) is what
    // "恢复默认" brings back, whole; "重置" returns to the user's own.
    void defaultsAreTheReleasesTemplate() {
        std::string release = file("bank.html");
        const size_t size = release.find("font-size:13pt");
        QVERIFY(size != std::string::npos);
        // 14 is the length of "font-size:13pt", so only the size changes, to 16.
        release.replace(size, 14, "font-size:16pt");
        release += "<!-- release -->";
        QVERIFY(writeFileAtomic(programPath("book/default.html"), release));
        const std::string own = file("bank.html");
        form->show();
        // Defaults now come from default.html: size 16, with the background kept as the release
        // has it. The user's file is not touched.
        form->RzBitBtn2->click();
        QCOMPARE(form->bodysize->value(), 16);
        QCOMPARE(form->backcolor->selectedColor(), rgb(0xf6, 0xf1, 0xe4));
        QCOMPARE(file("bank.html"), own);
        // RzBitBtn1 returns to the user's own values.
        form->RzBitBtn1->click();
        QCOMPARE(form->bodysize->value(), 13);
        // RzBitBtn3 writes the preview copy from the current controls, so the release's marker is
        // absent.
        form->RzBitBtn3->click();
        QVERIFY(file("temp.html").find("<!-- release -->") == std::string::npos);
        form->RzBitBtn2->click();
        // Defaults, then save: bank.html becomes the release template whole, marker included.
        form->RzBitBtn4->click();
        const std::string saved = file("bank.html");
        QVERIFY(saved.find("<!-- release -->") != std::string::npos);
        QVERIFY(saved.find("font-size:16pt;") != std::string::npos);
    }

    void aTemplateWithoutItsRulesOrMarkersChangesNothing() {
        // Written as GBK, the encoding the template is read in.
        const std::string bare = utf8ToGbk("<html><body><p>无标记</p></body></html>");
        writeFileAtomic(programPath("book/bank.html"), bare);
        QSignalSpy filled(form.get(), &Tviewmodeform::previewFilled);
        form->show();
        // With no rules to read, the controls stay at zero and black.
        QCOMPARE(form->bodysize->value(), 0);
        QCOMPARE(form->bodycolor->selectedColor(), rgb(0, 0, 0));
        // With no markers to fill, the preview copy is the template unchanged.
        form->RzBitBtn3->click();
        QCOMPARE(file("temp.html"), readtxt(programPath("book/bank.html")));
        // Waits for the preview to be both filled and showing temp.html, not an earlier page.
        QTRY_VERIFY_WITH_TIMEOUT(
            filled.count() > 0 &&
                form->viewmode()->page()->url().path().endsWith("/book/temp.html"),
            20000);
        const QString text = previewText();
        QVERIFY2(text.contains("无标记") && !text.contains("误佳期"), qPrintable(text));
    }
};

// QTEST_MAIN supplies main(). The .moc include is needed because the Q_OBJECT class is declared in
// this .cpp.
QTEST_MAIN(ViewmodeformTest)
#include "viewmodeform_test.moc"
