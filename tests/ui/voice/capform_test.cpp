// The caption window: applying the settings, the width floor and the line length, the line of
// the spoken word, hover and lock, dragging by the strip, sizing at the edges, and what it
// paints (the rest of the window is cut away).
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <memory>

#include "base/gbk.h"
#include "shell/settings.h"
#include "voice/captionlayout.h"
#include "voice/ui/capmemo.h"
#include "voice/ui/captionlabel.h"
#include "voice/ui/tcapform.h"
#include "voice/voicetext.h"

using namespace lumo;
using namespace lumo::ui;

namespace {

std::string g(const char* utf8) { return utf8ToGbk(utf8); }

// The offscreen platform cannot shape windows or raise them; it says so at every turn.
QtMessageHandler passOn = nullptr;
void quietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QStringLiteral("This plugin does not support"))) return;
    passOn(type, context, message);
}

}  // namespace

class CapformTest : public QObject {
    Q_OBJECT
  private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<Settings> settings_;
    std::unique_ptr<Tcapform> form_;
    QPoint cursor_;

    void make() {
        form_ = std::make_unique<Tcapform>(*settings_);
        form_->cursorPos = [this] { return cursor_; };
        form_->screenRect = [](QPoint) { return QRect(0, 0, 1600, 1000); };
    }
    // The pointer over the text: hover starts.
    void hover() {
        QWidget* w = form_->caplab();
        const QPoint at = w->rect().center();
        QMouseEvent move(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(w, &move);
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) form_->captmTimer();
    }

  private slots:
    void initTestCase() { passOn = qInstallMessageHandler(quietOffscreen); }
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QDir(dir_->path()).mkpath(QStringLiteral("config"));
        settings_ = std::make_unique<Settings>((dir_->path() + "/config/set.ini").toStdString());
        settings_->newset();
        make();
        settings_->setready = true;
        cursor_ = QPoint(1500, 900);
    }
    void cleanup() {
        form_.reset();
        settings_.reset();
        dir_.reset();
    }

    // A frameless main window covering its monitor sits in the window manager's full-screen
    // layer, above "always on top" windows; the caption is its transient then, and only then
    // (hidden or smaller, the main window does not take the caption with it).
    void staysAboveAMainWindowCoveringTheScreen() {
        make();
        QWidget main(nullptr, Qt::FramelessWindowHint);
        form_->keepAbove(&main);
        form_->show();
        const QRect screen = main.screen()->geometry();
        const struct {
            const char* what;
            QRect geometry;
            bool shown;
            bool above;
        } steps[] = {
            {"restored", screen.adjusted(50, 50, -50, -50), true, false},
            {"covering the screen", screen, true, true},
            {"hidden", screen, false, false},
            {"shown again", screen, true, true},
            {"restored again", screen.adjusted(0, 0, -100, -100), true, false},
        };
        for (const auto& step : steps) {
            main.setGeometry(step.geometry);
            main.setVisible(step.shown);
            if (step.shown) QVERIFY(QTest::qWaitForWindowExposed(&main));
            QTRY_VERIFY2((form_->keptAbove() == &main) == step.above, step.what);
            QVERIFY2(form_->isVisible(), step.what);
        }
    }

    void appliesTheSettings() {
        QVERIFY(form_->isVisible());
        QCOMPARE(form_->geometry().topLeft(), QPoint(100, 0));
        QCOMPARE(form_->width(), 600);
        QVERIFY(form_->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(form_->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(!form_->parentWidget());
        QVERIFY(form_->windowTitle().isEmpty());
        const CaptionLabel::Look& look = form_->caplab()->look();
        QVERIFY(look.font.bold());
        QCOMPARE(look.font.pointSize(), 30);
        QCOMPARE(look.color, QColor(255, 0, 0));
        QCOMPARE(look.shadetype, ShadeType::TopToBottom);
        QVERIFY(!form_->stripShown());
        QCOMPARE(form_->height(), form_->caplab()->lineHeight());
        QVERIFY(form_->capmemo()->isHidden());

        // Values that are not numbers are not applied; nothing is written meanwhile.
        settings_->put(set::captionwidth, "wide");
        settings_->put(set::captionleft, "x");
        settings_->put(set::captiontop, "50");
        settings_->put(set::captionsize, "20");
        settings_->put(set::captionbold, "0");
        settings_->put(set::shadetype, "4");
        settings_->put(set::showcaption, "0");
        form_->setcaption();
        QVERIFY(!form_->isVisible());
        QCOMPARE(form_->width(), 600);
        QCOMPARE(form_->geometry().topLeft(), QPoint(100, 50));
        QCOMPARE(form_->caplab()->look().font.pointSize(), 20);
        QVERIFY(!form_->caplab()->look().font.bold());
        QCOMPARE(form_->caplab()->look().shadetype, ShadeType::MiddleToSides);
        QVERIFY(settings_->setready);
        QVERIFY(!QFile::exists(dir_->path() + "/config/set.ini"));

        // The vertical setting changes nothing that shows.
        settings_->put(set::showcaption, "1");
        form_->setcaption();
        form_->setCapmemo(g("天色渐渐暗了下来。"));
        form_->readvoiceWord(0);
        const QImage before = form_->grab().toImage();
        settings_->put(set::vertical, "1");
        form_->setcaption();
        QCOMPARE(form_->grab().toImage(), before);
    }

    void widthFloorAndLineLength() {
        form_->resize(250, form_->height());
        QCOMPARE(form_->width(), caption::kMinWidth);
        // The user's width is stored, once the window is up.
        QCOMPARE(QString::fromStdString(settings_->get(set::captionwidth)), QStringLiteral("300"));
        form_->resize(900, form_->height());
        QCOMPARE(settings_->get(set::captionwidth), std::string("900"));
        // Hidden: not stored.
        form_->hide();
        form_->resize(800, form_->height());
        QCOMPARE(settings_->get(set::captionwidth), std::string("900"));
        form_->show();

        // capmemo holds as many 13-pixel glyphs as the caption shows of its own.
        for (int width : {300, 600, 1200}) {
            form_->resize(width, form_->height());
            const QFontMetrics fm(form_->caplab()->look().font);
            const int n = (form_->capmemo()->width() - caption::kMemoFrame) / caption::kMemoGlyph;
            QCOMPARE(form_->capmemo()->width(), capmemoWidth(n));
            const QChar glyph(0x706F);
            const int shadow = CaptionLabel::kShadowOffset;
            QVERIFY(fm.horizontalAdvance(QString(n, glyph)) + shadow < width || n == 0);
            QVERIFY(fm.horizontalAdvance(QString(n + 1, glyph)) + shadow >= width);
        }
    }

    void showsTheLineOfTheSpokenWord() {
        // Lines of exactly ten full-width characters.
        form_->resize(1200, form_->height());
        form_->capmemo()->resize(capmemoWidth(10), 10);
        const std::string text =
            g("一二三四五六七八九十甲乙丙丁\r\n"  // wraps after ten
              "He said: OK.\r\n"
              "短行\r\n");
        form_->setCapmemo(text);
        struct Case {
            int position;
            const char* line;
        } cases[] = {
            {0, "一二三四五六七八九十"},
            {9, "一二三四五六七八九十"},
            {10, "甲乙丙丁"},
            {14, "甲乙丙丁"},  // on the CR: still its line
            {16, "He said: OK."},
            {27, "He said: OK."},
            {30, "短行"},
            {9999, ""},  // past the end: the empty last line
        };
        for (const Case& c : cases) {
            form_->readvoiceWord(c.position);
            QCOMPARE(form_->caption(), QString::fromUtf8(c.line));
        }
        // Pure Chinese: position p is byte 2p of the text, and so character p.
        QCOMPARE(form_->capmemo()->charAt(getlenxx(text, 12)), 12);

        // Hidden: the caption stays as it was.
        form_->readvoiceWord(0);
        form_->hide();
        form_->readvoiceWord(30);
        QCOMPARE(form_->caption(), QStringLiteral("一二三四五六七八九十"));
        form_->show();
        form_->clearCaption();
        QVERIFY(form_->caption().isEmpty());
    }

    void hoverShowsTheStripUnlessLocked() {
        form_->setCapmemo(g("他说道。"));
        form_->readvoiceWord(0);
        const int plain = form_->height();
        hover();
        QVERIFY(form_->hovering());
        QCOMPARE(form_->caplab()->look().opacity, 0);
        QVERIFY(form_->stripShown());
        QCOMPARE(form_->height(), plain + caption::kStripHeight);
        QVERIFY(form_->captm()->isActive());

        // Ticks 1 to 4 change nothing, even with the pointer away.
        ticks(4);
        QVERIFY(form_->hovering());
        // From the fifth on, only once the pointer has left the window (its edge counts).
        cursor_ = form_->geometry().bottomRight() + QPoint(1, 1);
        ticks(1);
        QVERIFY(form_->hovering());
        cursor_ = form_->geometry().bottomRight() + QPoint(2, 2);
        ticks(1);
        QVERIFY(!form_->hovering());
        QCOMPARE(form_->caplab()->look().opacity, 100);
        QVERIFY(!form_->stripShown());
        QVERIFY(!form_->captm()->isActive());
        QCOMPARE(form_->height(), plain);

        // Locked: the text still vanishes, but no strip comes.
        settings_->put(set::lockcap, "1");
        hover();
        QVERIFY(form_->hovering());
        QCOMPARE(form_->caplab()->look().opacity, 0);
        QVERIFY(!form_->stripShown());
    }

    void lockButtonHidesTheStrip() {
        QSignalSpy locked(form_.get(), &Tcapform::locked);
        form_->setCapmemo(g("他说道。"));
        form_->readvoiceWord(0);
        hover();
        QVERIFY(form_->stripShown());
        form_->button(QStringLiteral("lockcap"))->click();
        QVERIFY(!form_->stripShown());
        QCOMPARE(locked.count(), 1);
        QCOMPARE(settings_->get(set::lockcap), std::string("1"));
        Settings onDisk(settings_->path());
        onDisk.newset();
        onDisk.getset();
        QCOMPARE(onDisk.get(set::lockcap), std::string("1"));
        hover();
        QVERIFY(!form_->stripShown());
    }

    void dragByTheStripKeepsItOnScreen() {
        form_->setCapmemo(g("他说道。"));
        form_->readvoiceWord(0);
        hover();
        const int line = form_->caplab()->lineHeight();
        const QPoint grab = form_->pos() + QPoint(300, line + 10);  // on the strip
        form_->bgimMouseDown(grab);
        form_->bgimMouseMove(QPoint(800, 500));
        QCOMPARE(form_->pos(), QPoint(500, 500 - line - 10));
        QCOMPARE(form_->stripPlace(), StripPlace::Below);

        // Down to the bottom: the text stops at the screen's edge and the strip goes above
        // (the window takes the new layout into account at once).
        form_->bgimMouseMove(QPoint(800, 1200));
        QCOMPARE(form_->stripPlace(), StripPlace::Above);
        QCOMPARE(form_->pos().y() + form_->capbp()->y() + line, 1000);
        QCOMPARE(form_->capb()->y(), 0);

        // Up to the top: the strip would leave the screen, so it goes below again.
        form_->bgimMouseMove(QPoint(800, -300));
        QCOMPARE(form_->stripPlace(), StripPlace::Below);
        QCOMPARE(form_->pos().y() + form_->capbp()->y(), 0);

        // Left: clamped; the text panel's place is stored when the button goes up.
        form_->bgimMouseMove(QPoint(-400, 300));
        QCOMPARE(form_->pos().x(), 0);
        form_->bgimMouseUp();
        const QPoint panel = form_->pos() + form_->capbp()->pos();
        QCOMPARE(settings_->get(set::captionleft), std::to_string(panel.x()));
        QCOMPARE(settings_->get(set::captiontop), std::to_string(panel.y()));

        // After a restart the text is where it was.
        form_.reset();
        settings_->setready = false;
        make();
        QCOMPARE(form_->pos() + form_->capbp()->pos(), panel);
    }

    void edgesChangeOnlyTheWidth() {
        // With no window manager to size it, the window sizes itself.
        QWidget* strip = form_->caplab();
        const QRect before = form_->geometry();
        const QPoint right(form_->width() - 3, 5);
        QTest::mousePress(strip, Qt::LeftButton, {}, right);
        QTest::mouseMove(strip, right + QPoint(100, 40));
        QTest::mouseRelease(strip, Qt::LeftButton, {}, right + QPoint(100, 40));
        QCOMPARE(form_->geometry(), before.adjusted(0, 0, 100, 0));

        // The left edge: the right side stays put, and no narrower than 300.
        const QRect wide = form_->geometry();
        const QPoint left(2, 5);
        QTest::mousePress(strip, Qt::LeftButton, {}, left);
        QTest::mouseMove(strip, left + QPoint(1000, 0));
        QTest::mouseRelease(strip, Qt::LeftButton, {}, left + QPoint(1000, 0));
        QCOMPARE(form_->width(), caption::kMinWidth);
        QCOMPARE(form_->geometry().right(), wide.right());
    }

    void paintsOnlyTheText() {
        form_->setCapmemo(g("天色渐渐暗了下来，山路上只剩下他一个人。"));
        form_->readvoiceWord(0);
        const QRegion mask = form_->mask();
        QVERIFY(!mask.isEmpty());
        QVERIFY(!mask.contains(QPoint(0, 0)));
        QVERIFY(!mask.contains(QPoint(form_->width() - 1, form_->height() - 1)));
        QVERIFY(mask.boundingRect().width() < form_->width());

        // The text: red at its top, towards white at its bottom, with a black shadow.
        QImage image(form_->caplab()->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            CaptionLabel::paint(p, image.rect(), form_->caplab()->look(), form_->caption());
        }
        int reddish = 0, whitish = 0, dark = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() < 255) continue;
                if (c.red() > 200 && c.green() < 80 && y < image.height() / 2) ++reddish;
                if (c.red() > 200 && c.green() > 170 && y > image.height() / 2) ++whitish;
                if (c.red() < 40 && c.green() < 40 && c.blue() < 40) ++dark;
            }
        QVERIFY(reddish > 0);
        QVERIFY(whitish > 0);
        QVERIFY(dark > 0);

        // With the background on, the whole caption panel shows.
        settings_->put(set::captionback, "1");
        settings_->put(set::backcolor, "#203040");
        form_->setcaption();
        QVERIFY(form_->mask().contains(form_->capbp()->geometry()));
        QCOMPARE(form_->grab().toImage().pixelColor(1, 1), QColor(0x20, 0x30, 0x40));
        // Hovering: the text and its background go; the strip is all that is left.
        hover();
        QCOMPARE(form_->mask(), QRegion(form_->capb()->geometry()));

        // No line to show, background on or off: not one pixel of the window shows.
        cursor_ = QPoint(1500, 900);
        ticks(caption::kHoverTicks);
        for (const char* back : {"1", "0"}) {
            settings_->put(set::captionback, back);
            form_->setcaption();
            form_->clearCaption();
            QVERIFY(!form_->mask().isEmpty());  // an empty mask would show the whole window
            QVERIFY((form_->mask() & form_->rect()).isEmpty());
            QVERIFY(form_->isVisible());
        }
        // Nor at start-up, before any reading.
        settings_->put(set::captionback, "1");
        make();
        QVERIFY(form_->isVisible());
        QVERIFY(!form_->mask().isEmpty());
        QVERIFY((form_->mask() & form_->rect()).isEmpty());
    }

    void gradientStyles() {
        const QRectF box(0, 0, 100, 100);
        const QColor a(255, 0, 0), b(0, 0, 255);
        struct Case {
            ShadeType type;
            QPointF startColourAt, endColourAt;
        } cases[] = {
            {ShadeType::LeftToRight, {0, 50}, {99, 50}},
            {ShadeType::RightToLeft, {99, 50}, {0, 50}},
            {ShadeType::TopToBottom, {50, 0}, {50, 99}},
            {ShadeType::BottomToTop, {50, 99}, {50, 0}},
            {ShadeType::MiddleToSides, {50, 50}, {0, 50}},
            {ShadeType::MiddleToEnds, {50, 50}, {50, 99}},
        };
        for (const Case& c : cases) {
            QImage image(100, 100, QImage::Format_RGB32);
            QPainter(&image).fillRect(box, CaptionLabel::gradient(c.type, box, a, b));
            const QColor s = image.pixelColor(c.startColourAt.toPoint());
            const QColor e = image.pixelColor(c.endColourAt.toPoint());
            QVERIFY2(s.red() > 240 && s.blue() < 15, qPrintable(QString::number(int(c.type))));
            QVERIFY2(e.blue() > 240 && e.red() < 15, qPrintable(QString::number(int(c.type))));
        }
        // From the middle: both sides end in the end colour.
        QImage image(100, 100, QImage::Format_RGB32);
        QPainter(&image).fillRect(box, CaptionLabel::gradient(ShadeType::MiddleToSides, box, a, b));
        QVERIFY(image.pixelColor(99, 50).blue() > 240);
    }
};

QTEST_MAIN(CapformTest)
#include "capform_test.moc"
