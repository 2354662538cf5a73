/*
 * Dresses a window in a skin read from the file named in the settings. useskin drives each change:
 * it reads the file and turns its steps into panel and picture elements stacked under the frame.
 * It sets frame margins, text and line colours and tinted button icons, then sizes and places the
 * window. Last it cuts the skin's see-through pixels out of the window mask. The event filter
 * keeps this current: a window resize outside useskin re-places the elements and rebuilds the
 * mask, and each watched button's paint retints its icon. Two flags coordinate these steps:
 * applying_ and the per-button icon properties.
 */
#include "appearance/ui/mainskin.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>
#include <vector>

#include "appearance/skinlist.h"
#include "appearance/skinpicture.h"
#include "appearance/ui/skinelement.h"
#include "shell/settings.h"

namespace lumo::ui {
namespace {

// Decoded pixels of one skin at most (four bytes each).
constexpr qint64 kMaxSkinPixels = 48LL << 20;

// The skin file's bytes, at most as many as the reader looks at; nothing when there is no
// such file (an empty or unusable name included).
std::optional<std::string> readSkinFile(const std::string& name) {
    if (!skin::isPlainSkinName(name)) return std::nullopt;
    const std::string path = skin::skinPath(name);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // The buffer is sized from the file size, capped at kMaxSkinFileBytes, or zero when the size
    // cannot be read; trimming to gcount keeps only the bytes actually read, so a short read
    // leaves no trailing zeros.
    const auto size = std::filesystem::file_size(path, ec);
    std::string bytes(ec ? 0 : std::min<uintmax_t>(size, skin::kMaxSkinFileBytes), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

std::optional<int> number(const std::string& text) { return skin::skinNumber(text); }

// A glyph: opaque pixels without colour, dark, and most of them of its darkest tone (the
// style's black arrows and symbols; a few lighter pixels smooth their edges). A picture shaded
// in many greys (a trash can) is no glyph: one colour would flatten it into a silhouette.
bool darkGlyph(const QImage& img) {
    // Tones count opaque pixels by lightness, the midpoint of the highest and lowest channel, so
    // every index is 0..255. For example (200,30,30) spreads 170 > 48 and rejects the picture at
    // once, while (40,40,40) adds one to tone 40.
    std::array<int, 256> tones{};
    long long count = 0, lightness = 0;
    for (int y = 0; y < img.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = qUnpremultiply(row[x]);
            if (qAlpha(c) < 64) continue;
            const int hi = std::max({qRed(c), qGreen(c), qBlue(c)});
            const int lo = std::min({qRed(c), qGreen(c), qBlue(c)});
            if (hi - lo > 48) return false;
            ++tones[static_cast<size_t>((hi + lo) / 2)];
            lightness += (hi + lo) / 2;
            ++count;
        }
    }
    // Pixels under alpha 64 are ignored, so a fully transparent picture has count 0 and is no
    // glyph; an average lightness of 140 or more is too light.
    if (count == 0 || lightness / count >= 140) return false;
    // count > 0 guarantees some tone is non-zero, so this search stops inside the array.
    size_t darkest = 0;
    while (tones[darkest] == 0) ++darkest;
    long long near = 0;
    for (size_t t = darkest; t < std::min<size_t>(darkest + 33, tones.size()); ++t)
        near += tones[t];
    // At least two thirds of the counted pixels must lie within 33 tones of the darkest: with 100
    // pixels, 70 near the darkest gives 210 >= 200 and passes.
    return near * 3 >= count * 2;
}

QIcon tinted(const QIcon& icon, QSize size, const QColor& colour) {
    // SourceIn keeps each pixel's alpha and replaces only its colour, so the glyph's smoothed
    // edges survive; a picture that is no glyph is returned as the same icon, keeping its cache
    // key.
    QImage img = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (img.isNull() || !darkGlyph(img)) return icon;
    QPainter p(&img);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(img.rect(), colour);
    p.end();
    return QIcon(QPixmap::fromImage(img));
}

// Runs of see-through pixels, as a region; the frame's rows are looked at only beside it
// (the frame is never see-through). Rows with the same runs make one band of rectangles, the
// form QRegion::setRects takes.
QRegion holesOf(const QImage& layer, const QRect& frame) {
    const int W = layer.width(), H = layer.height();
    std::vector<QRect> rects;
    std::vector<std::pair<int, int>> prev, cur;
    int bandTop = 0;
    // Emits one rectangle per run of the band that ends just above row y; with no runs it adds
    // nothing, so rows without holes never produce rectangles.
    auto flush = [&](int y) {
        for (auto [a, b] : prev) rects.emplace_back(a, bandTop, b - a, y - bandTop);
    };
    for (int y = 0; y < H; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
        cur.clear();
        auto scan = [&](int x0, int x1) {
            // Scans only [x0, x1) clipped to the image; a run ends at the first pixel that is not
            // kMaroon.
            for (int x = std::max(x0, 0); x < std::min(x1, W);) {
                if (row[x] != skin::kMaroon) {
                    ++x;
                    continue;
                }
                int end = x;
                while (end < std::min(x1, W) && row[end] == skin::kMaroon) ++end;
                // A run starting exactly where the previous one ended extends it, so a row's runs
                // never touch.
                if (!cur.empty() && cur.back().second == x)
                    cur.back().second = end;
                else
                    cur.emplace_back(x, end);
                x = end;
            }
        };
        // QRect::bottom is top + height - 1, so frame rows are exactly top..bottom inclusive.
        if (!frame.isEmpty() && y >= frame.top() && y <= frame.bottom()) {
            scan(0, frame.left());
            scan(frame.right() + 1, W);
        } else {
            scan(0, W);
        }
        // A band lasts while rows repeat the same runs: rows 0-4 with [0,10) then row 5 with
        // [0,12) flush (0,0,10,5) and start a new band at row 5.
        if (cur != prev) {
            flush(y);
            prev.swap(cur);
            bandTop = y;
        }
    }
    // Closes the last band at the image's bottom edge.
    flush(H);
    QRegion holes;
    // Rectangles come out band by band, top to bottom and left to right within a band, the banded
    // order setRects takes.
    if (!rects.empty()) holes.setRects(rects.data(), static_cast<int>(rects.size()));
    return holes;
}

}  // namespace

// Margins are kept as top, bottom, left, right. With a layout they are its contents margins.
// Otherwise they come from mainshap's place in the window: a 1000x680 window with mainshap at
// (8,30) sized 984x642 gives 30, 8, 8, 8.
MainSkin::MainSkin(Settings& settings, SkinRegions regions, QObject* parent)
    : QObject(parent), settings_(settings), regions_(std::move(regions)) {
    QWidget* w = regions_.window;
    if (w->layout()) {
        const QMargins m = w->layout()->contentsMargins();
        margins_ = {m.top(), m.bottom(), m.left(), m.right()};
    } else if (regions_.mainshap) {
        const QRect f = regions_.mainshap->geometry();
        margins_ = {f.top(), w->height() - f.bottom() - 1, f.left(), w->width() - f.right() - 1};
    }
    // The window's filter drives re-placement and mask updates on resize.
    w->installEventFilter(this);
}

MainSkin::~MainSkin() {
    if (regions_.window) regions_.window->removeEventFilter(this);
}

QRect MainSkin::frameRect() const {
    const auto r = skin::frameRect(margins_, regions_.window->width(), regions_.window->height());
    return QRect(r.left, r.top, r.width, r.height);
}

QRect MainSkin::frameOnScreen() const {
    return frameRect().translated(regions_.window->geometry().topLeft());
}

// An assigned workArea overrides the screen; otherwise the window's screen, the primary screen,
// then a fixed 1024x768 rectangle.
QRect MainSkin::currentWorkArea() const {
    if (workArea) return workArea();
    QScreen* s =
        regions_.window->screen() ? regions_.window->screen() : QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

void MainSkin::useskin(bool centre) {
    QWidget* w = regions_.window;
    // Painted once, when everything is in place.
    applying_ = true;
    w->setUpdatesEnabled(false);
    // Taken before the new skin changes the margins, so placement starts from the frame's current
    // screen position.
    const QPoint framePos = w->geometry().topLeft() + QPoint(margins_.left, margins_.top);
    bool remaximise = false;
    // The window leaves the maximised state before the new geometry is set and is maximised again
    // afterwards.
    if (regions_.maximised && regions_.maximised() && regions_.toggleMaximised) {
        regions_.toggleMaximised();
        remaximise = true;
    }
    const auto bytes = readSkinFile(settings_.get(set::defaultskin));
    // Without a readable file nothing is cleared: the current elements and colours stay, and
    // skinChanged is not emitted.
    if (bytes) applyFile(*bytes);

    const skin::Rect r = placement(centre, framePos);
    // The window's contents never hold it larger than the work area.
    w->setMinimumSize(std::min(w->minimumWidth(), r.width), std::min(w->minimumHeight(), r.height));
    w->setGeometry(r.left, r.top, r.width, r.height);
    if (remaximise) regions_.toggleMaximised();
    // Resize events during setGeometry were skipped through applying_, so placement and mask run
    // once here, after all changes.
    applying_ = false;
    placeAll();
    w->setUpdatesEnabled(true);
    updateMask();
    if (bytes) emit skinChanged();
}

// Stored width and height are left empty when the setting is not a number.
skin::Rect MainSkin::placement(bool centre, QPoint framePos) const {
    skin::WindowPlacement p;
    p.margins = margins_;
    p.storedWidth = number(settings_.get(set::width));
    p.storedHeight = number(settings_.get(set::height));
    const QRect frame = frameRect();
    p.currentFrameWidth = frame.width();
    p.currentFrameHeight = frame.height();
    p.centre = centre;
    p.framePos = {framePos.x(), framePos.y()};
    const QRect area = currentWorkArea();
    p.workArea = {area.x(), area.y(), area.width(), area.height()};
    return skin::placeWindow(p);
}

QRect MainSkin::maximisedGeometry() const { return currentWorkArea(); }

// The same placement useskin(true) computes, centred in the current work area, used as the
// window's restored size.
QRect MainSkin::restoredGeometry() const {
    const skin::Rect r = placement(true, QPoint());
    return QRect(r.left, r.top, r.width, r.height);
}

// Steps apply in file order. Decoded pixels add up across the file: three 4000x4000 pictures make
// 48,000,000, under the 50,331,648 limit, but a fourth stops the reading. Elements already made
// are kept.
void MainSkin::applyFile(const std::string& bytes) {
    clearElements();
    const skin::SkinRead read = skin::readSkin(bytes);
    for (const skin::SkinStep& step : read.steps) {
        QImage picture;
        if (!step.pictureBytes.empty()) {
            auto decoded = skin::decodePicture(step.pictureBytes);
            // A picture that does not decode ends the reading, as a damaged file does.
            if (!decoded) return;
            pixels_ += static_cast<qint64>(decoded->width()) * decoded->height();
            if (pixels_ > kMaxSkinPixels) return;
            picture = std::move(*decoded);
        }
        switch (step.kind) {
            case skin::SkinStep::Main:
                usemainset(step.main);
                break;
            case skin::SkinStep::Panel:
                newbg(step.panel, picture);
                break;
            case skin::SkinStep::Picture:
                newpic(step.picture, picture);
                break;
        }
    }
}

// Resets the pixel total so the next file gets the full budget.
void MainSkin::clearElements() {
    for (SkinElement* e : panels_) delete e;
    for (SkinElement* e : pictures_) delete e;
    panels_.clear();
    pictures_.clear();
    pixels_ = 0;
}

void MainSkin::usemainset(const skin::MainLine& main) {
    // Stored as top, bottom, left, right; the QMargins below take left, top, right, bottom.
    margins_ = {main.top, main.bottom, main.left, main.right};
    const QMargins m(main.left, main.top, main.right, main.bottom);
    // Margins reach the window in one of three ways, tried in order: the regions' callback, the
    // window's layout, or moving mainshap directly.
    if (regions_.setFrameMargins) {
        regions_.setFrameMargins(m);
    } else if (QLayout* layout = regions_.window->layout()) {
        layout->setContentsMargins(m);
        layout->activate();
    } else if (regions_.mainshap) {
        regions_.mainshap->setGeometry(frameRect());
    }
    text_ = QColor(red(main.text), green(main.text), blue(main.text));
    line_ = QColor(red(main.line), green(main.line), blue(main.line));
    applyColours();
}

// A new style sheet polishes the widget and all it holds again: only when it changes.
static void restyle(QWidget* w, const QString& sheet) {
    if (w && w->styleSheet() != sheet) w->setStyleSheet(sheet);
}

void MainSkin::applyColours() {
    const QString text = text_.name(), line = line_.name();
    // Light text means a dark skin: hovering lightens a little instead of a lot.
    const bool dark = text_.lightness() > 128;
    const QString hover = dark ? "rgba(255,255,255,40)" : "rgba(255,255,255,150)";
    const QString down = dark ? "rgba(255,255,255,70)" : "rgba(0,0,0,30)";
    const QString checked = dark ? "rgba(255,255,255,45)" : "rgba(255,255,255,190)";

    QPalette palette = regions_.window->palette();
    palette.setColor(QPalette::WindowText, text_);
    regions_.window->setPalette(palette);
    const QString rows =
        QStringLiteral(
            "QLabel { color: %1; }"
            "QToolButton { color: %1; background: transparent; border: 1px solid transparent;"
            " border-radius: 3px; padding: 1px; }"
            "QToolButton:hover { background: %3; border-color: %2; }"
            "QToolButton:pressed { background: %4; }")
            .arg(text, line, hover, down);
    for (QWidget* area : regions_.textAreas) restyle(area, rows);
    restyle(regions_.titlel, QStringLiteral("QLabel { color: %1; }").arg(text));
    if (regions_.mainshap)
        restyle(regions_.mainshap, QStringLiteral("#%1 { border: 1px solid %2; }")
                                       .arg(regions_.mainshap->objectName().isEmpty()
                                                ? QStringLiteral("mainshap")
                                                : regions_.mainshap->objectName(),
                                            line));
    restyle(regions_.skey, QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 2px;"
                                          " padding: 0 3px; }")
                               .arg(line));
    for (QWidget* l : regions_.lines)
        restyle(l, QStringLiteral("background: %1; border: none;").arg(line));
    const QString tab =
        QStringLiteral(
            "QToolButton { color: %1; background: transparent; border: 1px solid %2;"
            " border-bottom: none; border-top-left-radius: 6px; border-top-right-radius: 6px; }"
            "QToolButton:hover { background: %3; }"
            "QToolButton:checked { background: %4; font-weight: bold; }")
            .arg(text, line, hover, checked);
    for (QAbstractButton* b : regions_.tabs) restyle(b, tab);
    tintIcons();
}

void MainSkin::tintIcons() {
    for (QWidget* area : regions_.textAreas) {
        if (!area) continue;
        for (QAbstractButton* b : area->findChildren<QAbstractButton*>()) {
            // The property marks buttons already watched, so repeated calls install one filter per
            // button.
            if (!b->property("lumoIconWatched").toBool()) {
                b->setProperty("lumoIconWatched", true);
                b->installEventFilter(this);
            }
            tintIcon(b);
        }
    }
}

void MainSkin::tintIcon(QAbstractButton* b) {
    const QIcon current = b->icon();
    if (current.isNull() || !text_.isValid()) return;
    // The tinted property holds the cache key of the icon last shown here, so a matching key means
    // the current icon came from this code.
    const bool ours = b->property("lumoIconTinted").toLongLong() == current.cacheKey();
    if (ours && b->property("lumoIconColour").toUInt() == text_.rgb()) return;
    // An icon set since the last tint is the button's own now.
    const QIcon original = ours ? b->property("lumoIconOriginal").value<QIcon>() : current;
    const QIcon shown = tinted(original, b->iconSize(), text_);
    b->setProperty("lumoIconOriginal", QVariant::fromValue(original));
    b->setProperty("lumoIconColour", text_.rgb());
    // Setting the icon only when it differs avoids a repaint and a filter call for every paint.
    if (shown.cacheKey() != current.cacheKey()) b->setIcon(shown);
    // Records the key even when nothing changed, so the next paint returns early at the colour
    // check.
    b->setProperty("lumoIconTinted", b->icon().cacheKey());
}

// Panels and pictures are kept in separate lists; placement and the mask layer handle every panel
// before any picture.
SkinElement* MainSkin::newbg(const skin::PanelLine& line, const QImage& picture) {
    SkinElement* e = SkinElement::panel(regions_.window, line, picture);
    panels_.append(e);
    adopt(e);
    return e;
}

SkinElement* MainSkin::newpic(const skin::PictureLine& line, const QImage& picture) {
    SkinElement* e = SkinElement::picture(regions_.window, line, picture);
    pictures_.append(e);
    adopt(e);
    return e;
}

// Stacking each element under mainshap as it is made puts later elements above earlier ones.
void MainSkin::adopt(SkinElement* e) {
    // Each new element lies over the earlier ones and under the frame.
    if (regions_.mainshap) e->stackUnder(regions_.mainshap);
    connect(e, &SkinElement::pressed, this, [this](QPoint globalPos) {
        // Presses on an element request a move only while the window is not maximised.
        if (!(regions_.maximised && regions_.maximised())) emit beginmoveRequested(globalPos);
    });
    shezhiweizhi(e);
}

// skin::elementRect gives the element's rectangle from its code and distances for the current
// window size; with no rectangle the element is marked unplaced, and updateMask skips it.
void MainSkin::shezhiweizhi(SkinElement* e) {
    const auto r = skin::elementRect(e->code(), e->distances(), regions_.window->width(),
                                     regions_.window->height());
    if (!r) {
        e->setPlaced(false);
        return;
    }
    e->setGeometry(r->left, r->top, r->width, r->height);
    e->setPlaced(true);
}

void MainSkin::placeAll() {
    for (SkinElement* e : panels_) shezhiweizhi(e);
    for (SkinElement* e : pictures_) shezhiweizhi(e);
    // Mirrors usemainset's last branch: mainshap is moved by hand only when no callback or layout
    // applies the margins.
    if (!regions_.window->layout() && !regions_.setFrameMargins && regions_.mainshap)
        regions_.mainshap->setGeometry(frameRect());
}

// Paints placed elements onto a white layer outside the frame; pixels left as skin::kMaroon become
// holes cut from the mask.
void MainSkin::updateMask() {
    QWidget* w = regions_.window;
    bool seeThrough = false;
    for (const auto* list : {&panels_, &pictures_})
        for (SkinElement* e : *list) seeThrough |= e->placed() && e->seeThrough();
    const bool maximised = regions_.maximised && regions_.maximised();
    // A mask is needed only when a placed element is see-through, the window is not maximised and
    // has a real size; otherwise any mask is removed.
    if (!seeThrough || maximised || w->width() <= 0 || w->height() <= 0) {
        if (!w->mask().isEmpty()) w->clearMask();
        return;
    }
    QImage layer(w->size(), QImage::Format_RGB32);
    layer.fill(QColor(Qt::white));
    const QRect frame = frameRect();
    {
        QPainter p(&layer);
        p.setClipRegion(QRegion(layer.rect()) - QRegion(frame));
        for (const auto* list : {&panels_, &pictures_})
            for (SkinElement* e : *list)
                if (e->placed()) e->paintOn(p, e->geometry(), SkinElement::Mode::Layer);
    }
    w->setMask(QRegion(layer.rect()) - holesOf(layer, frame));
}

// Paint events of watched buttons only retint, and are never consumed; window resizes while
// useskin runs are left to useskin itself.
bool MainSkin::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint && watched != regions_.window) {
        if (auto* b = qobject_cast<QAbstractButton*>(watched)) tintIcon(b);
        return false;
    }
    if (watched == regions_.window && event->type() == QEvent::Resize && !applying_) {
        placeAll();
        updateMask();
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace lumo::ui
