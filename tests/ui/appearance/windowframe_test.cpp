// Moving and resizing the main window through its frame with the rubber band: the bands and
// the grip start resizes, beginmove a move; the window changes once, on the release, and the
// restored size is stored. Nothing happens while the window is maximised.
#include "appearance/ui/windowframe.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include "appearance/ui/tshapform.h"
#include "base/files.h"
#include "fixture.h"

using namespace lumo;
using lumo::test::SkinFixture;

namespace {

// Delivers one synthetic mouse event to w synchronously, so whatever the handler changes can be
// checked as soon as send returns.
void send(QWidget* w, QEvent::Type type, QPoint global) {
    // The local position is mapped from the global one. A move carries no button but the left
    // button held, a press carries both, and a release carries the left button with none still
    // held, as in a real drag.
    QMouseEvent e(type, QPointF(w->mapFromGlobal(global)), QPointF(global),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Shows the main window with a 900 x 600 frame stored in the settings and turns the skin on, all
// before the WindowFrame is built from the settings, the skin and the rubber-band shape.
struct FrameFixture : SkinFixture {
    ui::Tshapform shape;
    std::unique_ptr<ui::WindowFrame> frame;

    FrameFixture() {
        install("a.skn", "[M/30,10,5,5,#000000,#336699]");
        settings->put(set::width, "900");
        settings->put(set::height, "600");
        window->show();
        skin->useskin(true);
        frame = std::make_unique<ui::WindowFrame>(*settings, *skin, shape);
    }
    // Destroys the frame first, while the shape and the base fixture's settings and skin it was
    // built with still exist.
    ~FrameFixture() { frame.reset(); }

    // The settings file as plain text; the tests look for key=value pieces in it.
    std::string stored() { return readtxt(programPath("config/set.ini")); }
};

}  // namespace

class WindowFrameTest : public QObject {
    Q_OBJECT

  private slots:
    void moveFollowsThePointerAndStoresTheRestoredState() {
        FrameFixture f;
        const QRect start = f.skin->frameOnScreen();
        const QPoint grab = start.topLeft() + QPoint(100, 10);
        f.frame->beginmove(grab);
        QVERIFY(f.shape.isVisible());
        QCOMPARE(f.shape.framemode(), skin::Move);
        QCOMPARE(f.shape.band(), start);
        // After two moves the band is the start shifted by the last pointer offset from the grab
        // point, (70, 45), not by the sum of both moves.
        send(&f.shape, QEvent::MouseMove, grab + QPoint(50, 40));
        send(&f.shape, QEvent::MouseMove, grab + QPoint(70, 45));
        QCOMPARE(f.shape.band(), start.translated(70, 45));
        // The window itself waits for the release.
        QCOMPARE(f.skin->frameOnScreen(), start);
        send(&f.shape, QEvent::MouseButtonRelease, grab + QPoint(70, 45));
        QCOMPARE(f.shape.framemode(), skin::Idle);
        QVERIFY(!f.shape.isVisible());
        QCOMPARE(f.skin->frameOnScreen(), start.translated(70, 45));
        // The window is the frame plus 10 in width and 40 in height: 900 x 600 gives 910 x 640.
        QCOMPARE(f.window->size(), QSize(910, 640));
        const std::string ini = f.stored();
        QVERIFY(ini.find("fullscreen=0") != std::string::npos);
        QVERIFY(ini.find("width=900") != std::string::npos);
        QVERIFY(ini.find("height=600") != std::string::npos);

        // Pressed and released without moving: the window stays exactly where it was.
        const QRect before = f.window->geometry();
        // No move event comes between press and release, so the band never leaves the frame. The
        // release lands five pixels off the grab point, and the geometry still stays unchanged.
        f.frame->beginmove(f.skin->frameOnScreen().topLeft() + QPoint(5, 5));
        send(&f.shape, QEvent::MouseButtonRelease, f.skin->frameOnScreen().topLeft());
        QCOMPARE(f.window->geometry(), before);
    }

    void resizingStopsAtTheMinimumAndTheWorkArea() {
        FrameFixture f;
        const QRect start = f.skin->frameOnScreen();
        QWidget* right = f.frame->bands().value(2);
        QVERIFY(right && right->isVisible());
        // The right band is a 5-pixel-wide strip inside the frame's right edge, as tall as the
        // 600-pixel frame.
        QCOMPARE(right->geometry(),
                 QRect(f.skin->frameRect().right() - 4, f.skin->frameRect().top(), 5, 600));
        QTest::mousePress(right, Qt::LeftButton, {}, QPoint(2, 100));
        QCOMPARE(f.shape.framemode(), skin::Right);
        // The width is the pointer's x minus the frame's left edge: 850 here.
        send(&f.shape, QEvent::MouseMove, QPoint(start.left() + 850, 300));
        QCOMPARE(f.shape.band().width(), 850);
        send(&f.shape, QEvent::MouseMove, QPoint(start.left() + 700, 300));
        QCOMPARE(f.shape.band().width(), 850);  // below 800: the edge stays
        send(&f.shape, QEvent::MouseMove, QPoint(start.left() + 800, 300));
        QCOMPARE(f.shape.band().width(), 800);
        // Far past the screen, the width is cut to 1590, so that 1590 + 10 = 1600.
        send(&f.shape, QEvent::MouseMove, QPoint(5000, 300));
        // The window (frame + 5 + 5) never passes the work area's 1600.
        QCOMPARE(f.shape.band().width(), 1590);
        send(&f.shape, QEvent::MouseMove, QPoint(start.left() + 1000, 300));
        send(&f.shape, QEvent::MouseButtonRelease, QPoint(start.left() + 1000, 300));
        QCOMPARE(f.skin->frameOnScreen(), QRect(start.topLeft(), QSize(1000, 600)));
        QCOMPARE(f.window->size(), QSize(1010, 640));
        QVERIFY(f.stored().find("width=1000") != std::string::npos);

        // The top-left corner: each side stops on its own at 800 x 500.
        QTest::mousePress(f.frame->bands().value(0), Qt::LeftButton, {}, QPoint(1, 1));
        QCOMPARE(f.shape.framemode(), skin::TopLeft);
        const QRect r = f.shape.band();
        // From a 1000 x 600 band, 150 in each direction would give 850 x 450. The width still
        // meets the 800 minimum, so the left edge moves. The height would fall below 500, so the
        // top edge and the 600 height stay.
        send(&f.shape, QEvent::MouseMove, r.topLeft() + QPoint(150, 150));
        QCOMPARE(f.shape.band(), QRect(r.left() + 150, r.top(), 850, 600));
        send(&f.shape, QEvent::MouseButtonRelease, r.topLeft() + QPoint(150, 150));

        // The grip resizes from the bottom-right corner.
        QWidget* grip = f.window->findChild<QWidget*>(QStringLiteral("Image1"));
        QTest::mousePress(grip, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(f.shape.framemode(), skin::BottomRight);
        // Released wherever the cursor is, only to end the resize the grip started.
        send(&f.shape, QEvent::MouseButtonRelease, QCursor::pos());
    }

    void nothingMovesWhileMaximised() {
        FrameFixture f;
        // While the window is normal, the frame's top-left point gives band 0 the diagonal resize
        // cursor.
        f.frame->mainshapMouseMove(QPoint(1, 1));
        QCOMPARE(f.frame->bands().value(0)->cursor().shape(), Qt::SizeFDiagCursor);
        f.regions().toggleMaximised();
        for (QWidget* band : f.frame->bands()) QVERIFY(!band->isVisible());
        f.frame->mainshapMouseMove(QPoint(1, 1));
        QCOMPARE(f.frame->bands().value(0)->cursor().shape(), Qt::ArrowCursor);
        // Each way into a move or resize is tried while maximised: the main shape's press, the
        // grip handler, beginmove and a real press on the grip.
        f.frame->mainshapMouseDown(QPoint(1, 1));
        f.frame->Image1MouseDown();
        f.frame->beginmove(QPoint(100, 100));
        QTest::mousePress(f.window->findChild<QWidget*>(QStringLiteral("Image1")), Qt::LeftButton);
        QVERIFY(!f.shape.isVisible());
        QCOMPARE(f.shape.framemode(), skin::Idle);
    }
};

QTEST_MAIN(WindowFrameTest)
#include "windowframe_test.moc"
