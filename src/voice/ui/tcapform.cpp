/*
 * Builds and drives the floating caption window. It has a text panel (capbp_ holding caplab_), a
 * hidden-by-default toolbar strip (capb_ with the gradient bgim_ and the button row captb_), a
 * measuring label lslab_, and CapMemo holding the spoken text. setcaption applies the settings.
 * Every resize passes through FormResize, which lays out the children, sizes capmemo by how many
 * glyphs fit, and masks the window down to what it paints. Hovering the text shows the strip and
 * starts captm_, which hides it once the pointer has left. One eventFilter handles presses, moves
 * and releases for the window and its main children: it prefers the window manager's move and
 * resize and falls back to moving or sizing by hand.
 */
#include "voice/ui/tcapform.h"

#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include "shell/settings.h"
#include "voice/captionstyle.h"
#include "voice/ui/capmemo.h"
#include "voice/ui/captionlabel.h"
#include "voice/voicetext.h"

namespace lumo::ui {
namespace {

// Builds the QColor from the red, green and blue parts only, so it is always opaque.
QColor toQColor(Color c) { return QColor(int(red(c)), int(green(c)), int(blue(c))); }

// Field order x, y, width, height, as dragCaption receives the rectangles.
CapRect capRect(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

// bgim: the strip's gradient background, which is also its drag handle.
class StripBackground : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Vertical gradient from light grey at the top to blue-grey at the bottom, with a
        // one-pixel outline; adjusted(0, 0, -1, -1) keeps the right and bottom lines inside the
        // widget.
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, QColor(0xF4, 0xF4, 0xF4));
        g.setColorAt(1, QColor(0xC8, 0xCC, 0xD4));
        p.fillRect(rect(), g);
        p.setPen(QColor(0x90, 0x94, 0x9C));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

}  // namespace

// No parent: the caption is a top-level window of its own, frameless and kept on top.
Tcapform::Tcapform(Settings& settings)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      settings_(settings) {
    setObjectName(QStringLiteral("Tcapform"));
    setWindowTitle(QString());
    // Only what is painted shows; noborder cuts the rest away (input passes through it too).
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Mouse tracking delivers move events with no button held, which the filter uses to show the
    // sizing cursor near the left and right edges.
    setMouseTracking(true);
    setMinimumWidth(caption::kMinWidth);

    capbp_ = new QWidget(this);
    capbp_->setObjectName(QStringLiteral("capbp"));
    capbp_->setMouseTracking(true);
    // caplab_ sits at 0,0 inside capbp_, so relayout moves the whole panel above or below the
    // strip without touching the label.
    caplab_ = new CaptionLabel(capbp_);
    caplab_->setObjectName(QStringLiteral("caplab"));
    CaptionLabel::Look look;
    look.font = QFont(QStringLiteral("宋体"));
    look.font.setPointSize(30);
    look.font.setBold(true);
    caplab_->setLook(look);

    capb_ = new QWidget(this);
    capb_->setObjectName(QStringLiteral("capb"));
    // The strip starts hidden; only hovering the text shows it.
    capb_->hide();
    bgim_ = new StripBackground(capb_);
    bgim_->setObjectName(QStringLiteral("bgim"));
    bgim_->setMouseTracking(true);
    captb_ = new QWidget(capb_);
    captb_->setObjectName(QStringLiteral("captb"));
    auto* bar = new QHBoxLayout(captb_);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    // Each entry gives an object name, a tooltip, a standard icon, and an image number that is
    // stored as "imageIndex" only when it is not negative; VoiceController later sets the pictures
    // by these numbers.
    const struct {
        const char* name;
        const char* hint;
        QStyle::StandardPixmap picture;
        int image;
    } buttons[] = {
        {"voicebegin", "开始/暂停", QStyle::SP_MediaPlay, 8},
        {"voicestop", "停止", QStyle::SP_MediaStop, -1},
        {"readlast", "上一章", QStyle::SP_MediaSkipBackward, -1},
        {"readnext", "下一章", QStyle::SP_MediaSkipForward, -1},
        {"readlocal", "朗读本地文件", QStyle::SP_DirOpenIcon, -1},
        {"voicecaption", "关闭字幕", QStyle::SP_DialogCloseButton, -1},
        {"voiceset", "字幕配置", QStyle::SP_FileDialogDetailedView, -1},
        {"lockcap", "锁定朗读字幕，可在配置中解除锁定", QStyle::SP_DialogApplyButton, -1},
    };
    for (const auto& d : buttons) {
        auto* b = new QToolButton(captb_);
        b->setObjectName(QString::fromUtf8(d.name));
        b->setToolTip(QString::fromUtf8(d.hint));
        b->setIcon(style()->standardIcon(d.picture));
        b->setAutoRaise(true);
        b->setFixedSize(caption::kToolbarHeight, caption::kToolbarHeight);
        if (d.image >= 0) b->setProperty("imageIndex", d.image);
        bar->addWidget(b);
    }
    bar->addStretch();
    // Only the lock button is connected here; VoiceController finds the others by name and
    // connects them.
    connect(button(QStringLiteral("lockcap")), &QToolButton::clicked, this,
            &Tcapform::lockcapClick);

    capmemo_ = new CapMemo(this);
    capmemo_->setObjectName(QStringLiteral("capmemo"));
    lslab_ = new QLabel(this);
    lslab_->setObjectName(QStringLiteral("lslab"));
    lslab_->hide();

    captm_ = new QTimer(this);
    captm_->setObjectName(QStringLiteral("captm"));
    captm_->setInterval(200);
    connect(captm_, &QTimer::timeout, this, &Tcapform::captmTimer);
    connect(caplab_, &CaptionLabel::pointerMoved, this, &Tcapform::caplabMouseMove);

    // Presses over the window, panel, text, strip and its background all reach eventFilter. captb_
    // and its buttons are left out, so their clicks reach the buttons.
    for (QWidget* w :
         {static_cast<QWidget*>(this), capbp_, static_cast<QWidget*>(caplab_), capb_, bgim_})
        w->installEventFilter(this);

    // The default seams read the real cursor and screens. With no screen at the point the primary
    // one is used, and with no screen at all a 1024×768 rectangle.
    cursorPos = [] { return QCursor::pos(); };
    screenRect = [](QPoint at) {
        QScreen* s = QGuiApplication::screenAt(at);
        if (!s) s = QGuiApplication::primaryScreen();
        return s ? s->geometry() : QRect(0, 0, 1024, 768);
    };

    // Starts one text line high; setcaption then applies the stored width, font, position and
    // visibility.
    resize(600, caplab_->lineHeight());
    setcaption();
}

Tcapform::~Tcapform() = default;

namespace {

// Calls back when the watched window is shown, hidden, moved, resized, activated, painted or
// changes state.
class GeometryWatch : public QObject {
  public:
    // changed_ runs for each listed event type; the base filter's result is returned, so no event
    // is swallowed.
    GeometryWatch(QObject* parent, std::function<void()> changed)
        : QObject(parent), changed_(std::move(changed)) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::WindowStateChange:
            case QEvent::WindowActivate:
            case QEvent::Paint:  // the first one comes once the window manager has it
                changed_();
                break;
            default:
                break;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<void()> changed_;
};

}  // namespace

void Tcapform::keepAbove(QWidget* window) {
    above_ = window;
    // The watch is parented to the caption, so it is deleted with it; followAbove also runs once
    // at once for the current state.
    if (window) window->installEventFilter(new GeometryWatch(this, [this] { followAbove(); }));
    followAbove();
}

QWidget* Tcapform::keptAbove() const {
    // Through QPointer, a deleted above_ reads as null, so a caption left without a matching
    // transient parent reports none.
    const QWindow* own = windowHandle();
    const QWindow* parent = own ? own->transientParent() : nullptr;
    return parent && above_ && above_->windowHandle() == parent ? above_.data() : nullptr;
}

void Tcapform::followAbove() {
    QWidget* w = above_;
    bool covers = false;
    // The window manager must know the window before the caption can name it as its owner.
    const QWindow* handle = w ? w->windowHandle() : nullptr;
    // covers holds only for a shown, unminimised, exposed window whose frame contains its whole
    // screen. A 1920×1080 frame at the origin of a 1920×1080 screen covers it; a window a few
    // pixels short does not.
    if (w && w->isVisible() && !w->isMinimized() && handle && handle->isExposed()) {
        const QScreen* screen = w->screen();
        covers = screen && w->frameGeometry().contains(screen->geometry());
    }
    // A transient of a hidden window would go with it; the caption is the desktop's then.
    if (!windowHandle()) create();
    QWindow* parent = covers ? w->windowHandle() : nullptr;
    // Returning when the owner is already right avoids a hide and show on every watched move,
    // paint or activation.
    if (windowHandle()->transientParent() == parent) return;
    // X11 takes the owner when the window is mapped: a shown caption is mapped again.
    const bool shown = isVisible();
    if (shown) hide();
    windowHandle()->setTransientParent(parent);
    if (shown) show();
}

QToolButton* Tcapform::button(const QString& name) const {
    return captb_->findChild<QToolButton*>(name);
}

bool Tcapform::stripShown() const { return !capb_->isHidden(); }

QString Tcapform::caption() const { return caplab_->text(); }

void Tcapform::setcaption() {
    // setready is cleared while the settings are applied, so FormResize, run by the resizes below,
    // writes no width back; the old value is restored at the end.
    const bool ready = settings_.setready;
    settings_.setready = false;
    // Hidden while restyled; setVisible below shows it again only when the settings say so.
    hide();
    const CaptionStyle st = captionStyle(settings_);
    if (st.width) resize(captionWidth(*st.width), height());
    // Each setcaption puts the strip back below the text.
    place_ = StripPlace::Below;
    CaptionLabel::Look look = caplab_->look();
    look.font.setFamily(QString::fromStdString(st.fontUtf8));
    if (st.size) look.font.setPointSize(*st.size);
    look.font.setBold(st.bold);
    back_ = st.back;
    // While the pointer is over the text the background stays off; captmTimer turns it back on
    // from the setting when hovering ends.
    look.back = st.back && !hovering_;
    look.backcolor = toQColor(st.backcolor);
    look.color = toQColor(st.color);
    look.shadow = st.shadow;
    look.shadowcolor = toQColor(st.shadowcolor);
    look.shade = st.shade;
    look.shadecolor = toQColor(st.shadecolor);
    if (st.shadetype) look.shadetype = *st.shadetype;
    caplab_->setLook(look);
    FormResize();
    // Moves only when a coordinate is stored; a missing one keeps the current value.
    if (st.left || st.top) move(st.left.value_or(x()), st.top.value_or(y()));
    setVisible(st.show);
    settings_.setready = ready;
}

// Strip below: panel at 0 and strip at one line height. Strip above: strip at 0 and the panel
// pushed down by kStripHeight, but only while the strip shows. The toolbar is centred across the
// width.
void Tcapform::relayout() {
    const int w = width();
    const int line = caplab_->lineHeight();
    const bool strip = stripShown();
    int panelTop = 0;
    int stripTop = line;
    if (place_ == StripPlace::Above) {
        stripTop = 0;
        panelTop = strip ? caption::kStripHeight : 0;
    }
    capbp_->setGeometry(0, panelTop, w, line);
    caplab_->setGeometry(0, 0, w, line);
    capb_->setGeometry(0, stripTop, w, caption::kStripHeight);
    bgim_->setGeometry(0, 0, w, caption::kStripHeight);
    captb_->setGeometry((w - caption::kToolbarWidth) / 2, caption::kToolbarTop,
                        caption::kToolbarWidth, caption::kToolbarHeight);
    // The height follows the text and the strip; only the width is the user's.
    const int h = line + (strip ? caption::kStripHeight : 0);
    // Fixes the height, so the user can only change the width; for example a 40-pixel line and a
    // 30-pixel strip give 70. It is set only when it differs, to avoid needless resize events.
    if (minimumHeight() != h || maximumHeight() != h) setFixedHeight(h);
}

void Tcapform::FormResize() {
    // A width below kMinWidth is raised first. The resize comes back through resizeEvent, so the
    // layout work below runs once, with a valid width.
    if (width() < caption::kMinWidth) {
        resize(caption::kMinWidth, height());
        return;  // the resize comes back here
    }
    relayout();
    changecaplen();
    noborder();
    const std::string w = std::to_string(width());
    // The width is saved only when settings are ready, the caption is visible and the value
    // changed, so setcaption's own resizes and repeated equal sizes write nothing.
    if (settings_.setready && isVisible() && settings_.get(set::captionwidth) != w) {
        settings_.put(set::captionwidth, w);
        settings_.writesetx(set::captionwidth);
    }
}

void Tcapform::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FormResize();
}

// lslab_ only serves to measure in the caption's font. fitGlyphs gets the width of k copies of one
// glyph, plus the shadow offset when a shadow is drawn, and returns how many fit in caplab_;
// capmemoWidth turns that count into capmemo's width.
void Tcapform::changecaplen() {
    const CaptionLabel::Look& look = caplab_->look();
    lslab_->setFont(look.font);
    const QFontMetrics fm(lslab_->font());
    const int shadow = look.shadow ? CaptionLabel::kShadowOffset : 0;
    const QChar glyph(0x706F);  // 灯
    const int n = fitGlyphs(
        caplab_->width(), [&](int k) { return fm.horizontalAdvance(QString(k, glyph)) + shadow; });
    capmemo_->resize(capmemoWidth(n), capmemo_->height());
}

void Tcapform::noborder() {
    QRegion shape;
    if (stripShown()) shape += capb_->geometry();
    // The label's painted region is in its own coordinates; shifting it by the panel's and label's
    // positions puts it in window coordinates for the mask.
    shape += caplab_->paintedRegion().translated(capbp_->pos() + caplab_->pos());
    // No line to show: nothing of the window shows. An empty mask would mean no mask at all
    // (the whole window), so the mask is one pixel just outside it.
    if (shape.isEmpty()) shape = QRegion(-1, -1, 1, 1);
    setMask(shape);
}

void Tcapform::setCaptionText(const QString& text) {
    // The same text again repaints nothing, leaves the mask, and emits no captionChanged.
    if (text == caplab_->text()) return;
    caplab_->setText(text);
    noborder();
    emit captionChanged(text);
}

void Tcapform::setCapmemo(const std::string& gbk) { capmemo_->setText(gbk); }

void Tcapform::clearCaption() { setCaptionText(QString()); }

void Tcapform::readvoiceWord(int position) {
    if (!isVisible()) return;
    // position goes through getlenxx on capmemo's GBK text, then charAt and lineAt, to the line
    // that is shown.
    const int q = getlenxx(capmemo_->gbk(), position);
    setCaptionText(capmemo_->lineAt(capmemo_->charAt(q)));
}

void Tcapform::showStrip(bool show) {
    // Asking for the current state does nothing, so the window is never moved twice for one
    // change.
    if (show == stripShown()) return;
    capb_->setVisible(show);
    // Above the caption the strip grows the window upwards, so the text stays where it is.
    if (place_ == StripPlace::Above)
        move(x(), y() + (show ? -caption::kStripHeight : caption::kStripHeight));
    relayout();
    noborder();
}

void Tcapform::caplabMouseMove() {
    CaptionLabel::Look look = caplab_->look();
    // Hovering makes the text fully transparent with no background. Resetting ticks_ and
    // restarting captm_ on every pointer move pushes the end of the hover later.
    look.opacity = 0;
    look.back = false;
    caplab_->setLook(look);
    // The strip shows only when lockcap is "0"; when locked, hovering only hides the text.
    if (settings_.get(set::lockcap) == "0") showStrip(true);
    hovering_ = true;
    ticks_ = 0;
    captm_->start();
    noborder();
}

void Tcapform::captmTimer() {
    // Ticks before kHoverTicks return at once, so hovering lasts at least kHoverTicks × 200 ms
    // after the last pointer move.
    if (++ticks_ < caption::kHoverTicks) return;
    // Edges included.
    if (geometry().adjusted(0, 0, 1, 1).contains(cursorPos())) return;
    captm_->stop();
    hovering_ = false;
    CaptionLabel::Look look = caplab_->look();
    look.opacity = 100;
    // The background comes back from the captionback setting as it reads now.
    look.back = settings_.get(set::captionback) == "1";
    caplab_->setLook(look);
    showStrip(false);
    noborder();
}

// Hides the strip and saves lockcap "1", so later hovers keep it hidden; locked lets the main
// window update its own lock button.
void Tcapform::lockcapClick() {
    showStrip(false);
    settings_.put(set::lockcap, "1");
    settings_.writesetx(set::lockcap);
    emit locked();
}

// Offset of the press from the window's top-left, kept for the whole drag; while it is set, the
// drag is active.
void Tcapform::bgimMouseDown(QPoint global) { dragOffset_ = global - pos(); }

void Tcapform::bgimMouseMove(QPoint global) {
    if (!dragOffset_) return;
    // dragCaption gets the pointer, the press offset, the panel and strip rectangles and the
    // screen at the pointer; it returns the window position and, when the strip should change
    // sides, the new side.
    auto step = [&] {
        return dragCaption({global.x(), global.y()}, {dragOffset_->x(), dragOffset_->y()},
                           capRect(capbp_->geometry()), capRect(capb_->geometry()),
                           capRect(screenRect(global)));
    };
    CaptionDrag d = step();
    // Switching sides moves the panel inside the window, so the rectangles are read again and
    // dragCaption runs a second time for the final position.
    if (d.strip && *d.strip != place_) {
        place_ = *d.strip;
        relayout();
        noborder();
        d.window = step().window;  // the text moved within the window: keep it on the screen
    }
    move(d.window.x, d.window.y);
}

void Tcapform::bgimMouseUp() {
    if (!dragOffset_) return;
    dragOffset_.reset();
    // Where the text is, so that a restart shows it there.
    settings_.put(set::captionleft, std::to_string(x() + capbp_->x()));
    settings_.put(set::captiontop, std::to_string(y() + capbp_->y()));
    settings_.writesetx(set::captionleft);
    settings_.writesetx(set::captiontop);
}

bool Tcapform::pressAt(QObject* watched, QPoint global, Qt::MouseButton button) {
    if (button != Qt::LeftButton) return false;
    // sizingEdge gives -1 at the left, 1 at the right and 0 elsewhere. The window manager's resize
    // is tried first; otherwise sizing_ records the edge, with the starting geometry and cursor.
    if (const int edge = sizingEdge(global.x(), x(), width())) {
        QWindow* win = windowHandle();
        if (win && win->startSystemResize(edge < 0 ? Qt::LeftEdge : Qt::RightEdge)) return true;
        sizing_ = edge;
        sizingFrom_ = geometry();
        sizingCursor_ = global;
        return true;
    }
    // A press on the strip's background drags through dragCaption, which keeps the text on the
    // screen and may move the strip to the other side.
    if (watched == bgim_) {
        bgimMouseDown(global);
        return true;
    }
    // Anywhere else the window follows the mouse.
    QWindow* win = windowHandle();
    // When the window manager cannot move the window, moveOffset_ starts a move by hand. Every
    // left press is taken here, so none reaches the children.
    if (win && win->startSystemMove()) return true;
    moveOffset_ = global - pos();
    return true;
}

// Accepting the press keeps the caption as the receiver of the moves and the release that follow,
// including presses of other buttons.
void Tcapform::mousePressEvent(QMouseEvent* event) { event->accept(); }

bool Tcapform::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* me = static_cast<QMouseEvent*>(event);
            if (pressAt(watched, me->globalPosition().toPoint(), me->button())) return true;
            break;
        }
        case QEvent::MouseMove: {
            auto* me = static_cast<QMouseEvent*>(event);
            const QPoint global = me->globalPosition().toPoint();
            // Sizing by hand: the right edge simply adds dx. The left edge keeps the right side
            // fixed: width 600 at x 100 dragged 50 to the left gives width 650 at x 50. The width
            // never drops below kMinWidth.
            if (sizing_ != 0) {
                const int dx = global.x() - sizingCursor_.x();
                const QRect& from = sizingFrom_;
                if (sizing_ > 0) {
                    resize(std::max(caption::kMinWidth, from.width() + dx), height());
                } else {
                    const int w = std::max(caption::kMinWidth, from.width() - dx);
                    setGeometry(from.x() + from.width() - w, y(), w, height());
                }
                return true;
            }
            if (moveOffset_) {
                move(global - *moveOffset_);
                return true;
            }
            if (dragOffset_) {
                bgimMouseMove(global);
                return true;
            }
            // With no button held, only the cursor shape changes on the widget under the pointer.
            if (me->buttons() == Qt::NoButton) {
                auto* w = static_cast<QWidget*>(watched);
                if (sizingEdge(global.x(), x(), width()) != 0)
                    w->setCursor(Qt::SizeHorCursor);
                else
                    w->unsetCursor();
            }
            break;
        }
        case QEvent::MouseButtonRelease: {
            if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) break;
            // A release ends sizing or moving by hand; any width change has already been saved
            // through FormResize while resizing.
            if (sizing_ != 0 || moveOffset_) {
                sizing_ = 0;
                moveOffset_.reset();
                return true;
            }
            if (dragOffset_) {
                bgimMouseUp();
                return true;
            }
            break;
        }
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace lumo::ui
