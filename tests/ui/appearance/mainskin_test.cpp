// The skin on the real main window: margins and the window's size, elements anchored to the
// window's edges, damaged and missing skin files, see-through maroon, maximised windows, and
// the work area as the limit.
#include <QSignalSpy>
#include <QStyle>
#include <QTest>

#include "appearance/ui/skinelement.h"
#include "fixture.h"

using namespace lumo;
using lumo::test::png;
using lumo::test::SkinFixture;

namespace {

const QRect kWorkArea(0, 0, 1600, 1000);  // the test screen

QImage maroonCornered(int w, int h, QColor body) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(body);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4 - y; ++x) img.setPixel(x, y, qRgb(0x80, 0, 0));
    return img;
}

}  // namespace

class MainSkinTest : public QObject {
    Q_OBJECT

  private slots:
    void marginsGiveTheWindowAroundTheFrame() {
        SkinFixture f;
        f.install("a.skn",
                  "[M/30,10,5,5,#102030,#a0b0c0]"
                  "[B/8,#ffffff,#000000,3,30,10,0,5,5,0,0,0,0]"
                  "[B/4,#ffffff,#000000,3,0,0,30,0,0,0,0,0,0]");
        f.settings->put(set::width, "800");
        f.settings->put(set::height, "600");
        QSignalSpy changed(f.skin.get(), &ui::MainSkin::skinChanged);
        f.window->show();
        f.skin->useskin(true);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(f.window->size(), QSize(810, 640));
        QCOMPARE(f.window->mainshap()->geometry(), QRect(5, 30, 800, 600));
        QCOMPARE(f.skin->frameOnScreen().center(), kWorkArea.center());
        // Code 8 inside the margins covers the frame exactly; code 4 spans the top.
        QCOMPARE(f.skin->panels().size(), 2);
        QCOMPARE(f.skin->panels()[0]->geometry(), QRect(5, 30, 800, 600));
        QCOMPARE(f.skin->panels()[1]->geometry(), QRect(0, 0, 810, 30));
        // Elements lie under the frame: the frame's contents stay on top.
        const QObjectList kids = f.window->children();
        QVERIFY(kids.indexOf(f.skin->panels()[1]) < kids.indexOf(f.window->mainshap()));
        QVERIFY(kids.indexOf(f.skin->panels()[0]) < kids.indexOf(f.skin->panels()[1]));
        // Resizing keeps the anchors.
        f.window->resize(1010, 700);
        QCOMPARE(f.skin->panels()[1]->geometry(), QRect(0, 0, 1010, 30));
        QCOMPARE(f.skin->panels()[0]->geometry(), QRect(5, 30, 1000, 660));
        QCOMPARE(f.window->mainshap()->geometry(), QRect(5, 30, 1000, 660));
        // Colours: the title takes the text colour, the frame and the tabs the line colour.
        QVERIFY(f.window->titlel()->styleSheet().contains("#102030"));
        QVERIFY(f.window->mainshap()->styleSheet().contains("#a0b0c0"));
        QVERIFY(f.window->button("topbp1")->styleSheet().contains("#a0b0c0"));
        // Both separator lines, above the command bar and below the work area.
        for (const char* name : {"topline", "botline"}) {
            auto* line = f.window->findChild<QWidget*>(name);
            QVERIFY2(line && line->styleSheet().contains("#a0b0c0"), name);
        }
    }

    void damagedAndMissingSkinsKeepWhatTheyHave() {
        SkinFixture f;
        const std::string pic = png(QImage(QSize(8, 8), QImage::Format_RGB32));
        // The second panel's picture does not decode: the first panel and the margins stay,
        // the picture element after it is not made.
        const std::string broken = std::string("\x89PNG\r\n\x1a\n", 8) + "garbage";
        const std::string area = pic + broken;
        f.install("d.skn",
                  "[M/12,12,12,12,#000000,#000000]"
                  "[B/0,#000000,#ffffff,0,0,0,5,0,0,5,1,0," +
                      std::to_string(pic.size()) +
                      "]"
                      "[B/0,#000000,#ffffff,0,0,0,5,0,0,5,1," +
                      std::to_string(pic.size()) + "," + std::to_string(broken.size()) +
                      "]"
                      "[P/0,1,0,0,5,0,0,5,0," +
                      std::to_string(pic.size()) + "]",
                  area);
        f.window->show();
        f.skin->useskin(true);
        QCOMPARE(f.skin->panels().size(), 1);
        QVERIFY(f.skin->pictures().isEmpty());
        QCOMPARE(f.skin->margins(), (skin::Margins{12, 12, 12, 12}));

        // A truncated file: the old elements go, what the file still holds is made.
        f.install("t.skn", "[M/3,3,3,3,#000000,#000000][B/4,#0,#0,0,0,0,9,0,0,0,0,0,0]");
        std::string cut;
        readFileBytes(programPath("skins/t.skn"), cut);
        writeFileAtomic(programPath("skins/t.skn"), cut.substr(0, cut.size() - 3));
        f.skin->useskin(false);
        QVERIFY(f.skin->panels().isEmpty());

        // A missing file (or none named) changes nothing of the look; the window is still
        // sized from the stored size.
        f.install("a.skn", "[M/7,7,7,7,#000000,#000000][B/4,#0,#0,0,0,0,9,0,0,0,0,0,0]");
        f.skin->useskin(false);
        QCOMPARE(f.skin->panels().size(), 1);
        for (const char* name : {"", "gone.skn", "../config/set.ini"}) {
            f.settings->put(set::defaultskin, name);
            f.settings->put(set::width, "900");
            QSignalSpy changed(f.skin.get(), &ui::MainSkin::skinChanged);
            f.skin->useskin(false);
            QCOMPARE(changed.count(), 0);
            QCOMPARE(f.skin->panels().size(), 1);
            QCOMPARE(f.skin->frameRect().width(), 900);
        }
    }

    void switchingKeepsTheFrameInPlaceAndNeverOutgrowsTheWorkArea() {
        SkinFixture f;
        f.install("a.skn", "[M/40,10,10,10,#000000,#000000]");
        f.settings->put(set::width, "800");
        f.settings->put(set::height, "500");
        f.window->show();
        f.skin->useskin(true);
        const QPoint frame = f.skin->frameOnScreen().topLeft();
        f.install("b.skn", "[M/5,5,20,5,#000000,#000000]");
        f.skin->useskin(false);
        QCOMPARE(f.skin->frameOnScreen().topLeft(), frame);
        QCOMPARE(f.window->geometry().topLeft(), frame - QPoint(20, 5));
        // A stored size far beyond the screen: the window stops at the work area.
        f.settings->put(set::width, "100000");
        f.settings->put(set::height, "100000");
        f.skin->useskin(true);
        QVERIFY(kWorkArea.contains(f.window->geometry()));
        QCOMPARE(f.window->width(), kWorkArea.width());
        QCOMPARE(f.settings->get(set::width), std::string("100000"));
        // Where maxbClick puts it: the work area, or the stored size centred in it.
        QCOMPARE(f.skin->maximisedGeometry(), kWorkArea);
        f.settings->put(set::width, "800");
        f.settings->put(set::height, "500");
        QCOMPARE(f.skin->restoredGeometry(), QRect(380, 245, 825, 510));
        // A small screen and wide margins: the window's own contents do not hold it larger.
        const QRect small(0, 0, 640, 480);
        f.skin->workArea = [small] { return small; };
        f.install("wide.skn", "[M/100,100,100,100,#000000,#000000]");
        f.skin->useskin(true);
        QVERIFY(small.contains(f.window->geometry()));
    }

    void maximisedWindowIsRestoredSkinnedAndMaximisedAgain() {
        SkinFixture f;
        f.install("a.skn", "[M/20,8,8,8,#000000,#000000]");
        f.settings->put(set::width, "800");
        f.settings->put(set::height, "600");
        f.window->show();
        f.regions().toggleMaximised();  // maximised before the skin changes
        f.toggles = 0;
        f.skin->useskin(false);
        QCOMPARE(f.toggles, 2);
        QCOMPARE(ui::Tmainform::imageIndex(f.window->button("maxb")), 5);
        QCOMPARE(f.settings->get(set::width), std::string("800"));
        QCOMPARE(f.settings->get(set::height), std::string("600"));
    }

    void maroonIsSeeThroughOutsideTheFrame() {
        SkinFixture f;
        const std::string corner = png(maroonCornered(10, 10, QColor(40, 90, 160)));
        // A maroon panel over the whole window, a picture with a maroon corner over it.
        f.install("m.skn",
                  "[M/6,6,6,6,#000000,#000000]"
                  "[B/8,#800000,#800000,0,0,0,0,0,0,0,0,0,0]"
                  "[P/0,0,0,0,10,0,0,10,0," +
                      std::to_string(corner.size()) + "]",
                  corner);
        f.settings->put(set::width, "800");
        f.settings->put(set::height, "600");
        f.window->show();
        f.skin->useskin(true);
        const QRegion mask = f.window->mask();
        QVERIFY(!mask.isEmpty());
        QVERIFY(!mask.contains(QPoint(0, 0)));  // the picture's maroon corner
        QVERIFY(mask.contains(QPoint(5, 5)));   // the picture
        QVERIFY(!mask.contains(QPoint(f.window->width() - 1, f.window->height() - 1)));
        // Under the frame nothing is see-through, whatever lies beneath it.
        QVERIFY(mask.contains(f.skin->frameRect()));
        // The mask follows the window's size.
        f.window->resize(900, 700);
        QVERIFY(f.window->mask().contains(f.skin->frameRect()));
        QVERIFY(!f.window->mask().contains(QPoint(899, 699)));
        // Maximised, the window is the plain rectangle of the work area.
        f.regions().toggleMaximised();
        QVERIFY(f.window->mask().isEmpty());
        f.regions().toggleMaximised();
        f.window->resize(900, 700);
        QVERIFY(!f.window->mask().isEmpty());
        // A skin without maroon has no mask.
        f.install("plain.skn", "[M/6,6,6,6,#000000,#000000][B/8,#0,#0,0,0,0,0,0,0,0,0,0,0]");
        f.skin->useskin(false);
        QVERIFY(f.window->mask().isEmpty());
    }

    void pressingAnElementStartsAMoveOnlyWhileRestored() {
        SkinFixture f;
        f.install("a.skn", "[M/30,5,5,5,#000000,#000000][B/4,#0,#0,0,0,0,30,0,0,0,0,0,0]");
        f.window->show();
        f.skin->useskin(true);
        QSignalSpy move(f.skin.get(), &ui::MainSkin::beginmoveRequested);
        ui::SkinElement* strip = f.skin->panels().value(0);
        QVERIFY(strip);
        QTest::mousePress(strip, Qt::LeftButton, {}, QPoint(50, 10));
        QTest::mouseRelease(strip, Qt::LeftButton, {}, QPoint(50, 10));
        QCOMPARE(move.count(), 1);
        QTest::mousePress(strip, Qt::RightButton, {}, QPoint(50, 10));
        QCOMPARE(move.count(), 1);
        f.regions().toggleMaximised();
        QTest::mousePress(strip, Qt::LeftButton, {}, QPoint(50, 10));
        QCOMPARE(move.count(), 1);
    }

    void darkGlyphsTakeALightTextColour() {
        SkinFixture f;
        QToolButton* close = f.window->button("closeb");
        const qint64 before = close->icon().cacheKey();
        f.install("dark.skn", "[M/5,5,5,5,#f0f0f0,#4f6d92]");
        f.window->show();
        f.skin->useskin(true);
        QVERIFY(close->icon().cacheKey() != before);
        // The plain buttons of the title row all take the text colour: opaque pixels all light.
        for (const char* name : {"RzToolButton7", "minb", "maxb", "closeb"}) {
            QToolButton* b = f.window->button(QString::fromLatin1(name));
            const QImage glyph =
                b->icon().pixmap(b->iconSize()).toImage().convertToFormat(QImage::Format_ARGB32);
            int light = 0, other = 0;
            for (int y = 0; y < glyph.height(); ++y)
                for (int x = 0; x < glyph.width(); ++x) {
                    if (qAlpha(glyph.pixel(x, y)) <= 128) continue;
                    ++(qGray(glyph.pixel(x, y)) > 200 ? light : other);
                }
            QVERIFY2(light > 0 && other == 0, name);
        }
        // An icon the program sets later is tinted when the button paints.
        close->setIcon(f.window->style()->standardIcon(QStyle::SP_TitleBarMaxButton));
        const qint64 set = close->icon().cacheKey();
        close->grab();  // painted
        QVERIFY(close->icon().cacheKey() != set);
    }

    void shadedGreyPicturesKeepTheirShading() {
        // A grey picture drawn in several tones (the command bar's trash can) is no glyph: a
        // single colour would flatten it into a silhouette.
        SkinFixture f;
        QImage shaded(16, 16, QImage::Format_ARGB32);
        shaded.fill(Qt::transparent);
        for (int y = 2; y < 14; ++y)
            for (int x = 3; x < 13; ++x)
                shaded.setPixel(x, y, y < 8 ? qRgb(0x5f, 0x61, 0x5d) : qRgb(0xa0, 0xa3, 0x9d));
        QToolButton* filter = f.window->button(QStringLiteral("RzToolButton18"));
        QVERIFY(filter);
        filter->setIcon(QIcon(QPixmap::fromImage(shaded)));
        const qint64 before = filter->icon().cacheKey();
        f.install("dark.skn", "[M/5,5,5,5,#f0f0f0,#4f6d92]");
        f.window->show();
        f.skin->useskin(true);
        filter->grab();  // painted
        QCOMPARE(filter->icon().cacheKey(), before);
    }
};

QTEST_MAIN(MainSkinTest)
#include "mainskin_test.moc"
