/*
 * Drives the main window. It wires the form's named buttons and actions to behaviour, and applies
 * the stored settings to the window geometry, the three global hotkeys, autostart, the volume and
 * the caption lock image. It also manages the tray icon, the close and about dialogs, and the boss
 * mode that hides everything. FormCreate runs after construction: it reads the settings, applies
 * them while setready is false so nothing is written back meanwhile, and then shows the window.
 * Window moves go through the skin object when one is set, otherwise through the window manager or
 * a manual drag offset. quitHook, execHook and trayAvailable, when set, replace exiting, modal
 * runs and the tray check.
 */
#include "shell/ui/shell.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QFrame>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include "base/gbk.h"
#include "shell/settings.h"
#include "shell/ui/appicon.h"
#include "shell/ui/autostartentry.h"
#include "shell/ui/boxes.h"
#include "shell/ui/boxpaint.h"
#include "shell/ui/globalhotkeys.h"
#include "shell/ui/taboutform.h"
#include "shell/ui/tcloseform.h"
#include "shell/ui/tmainform.h"
#include "shell/ui/windowskin.h"

namespace lumo::ui {
namespace {

// Setting values are GBK bytes; this turns them into Qt text.
QString fromGbk(const std::string& s) { return QString::fromStdString(gbkToUtf8(s)); }

// A setting that must be a number; nullopt leaves the control as it was.
std::optional<int> number(const std::string& s) {
    bool ok = false;
    // Surrounding spaces are ignored: " 800 " gives 800, while "80x" gives nullopt.
    const int n = QString::fromStdString(s).trimmed().toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

QRect workArea(const QWidget& w) {
    QScreen* s = w.screen() ? w.screen() : QGuiApplication::primaryScreen();
    // With no screen at all, a 1024x768 area at the origin is assumed.
    return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

}  // namespace

Shell::Shell(Settings& settings, Tmainform& form, QObject* parent)
    : QObject(parent), settings_(settings), form_(form), hotkeys_(new GlobalHotkeys(this)) {
    connect(hotkeys_, &GlobalHotkeys::activated, this, &Shell::hotkeyPressed);
    wire();
}

Shell::~Shell() { FormDestroy(); }

void Shell::wire() {
    // A button or action missing from the form is skipped silently, so a renamed control simply
    // stops responding.
    auto onClick = [this](const char* name, auto fn) {
        if (QToolButton* b = form_.button(QString::fromUtf8(name)))
            connect(b, &QToolButton::clicked, this, fn);
    };
    auto onAction = [this](const char* name, auto fn) {
        if (QAction* a = form_.action(QString::fromUtf8(name)))
            connect(a, &QAction::triggered, this, fn);
    };
    onClick("closeb", [this] { closebClick(); });
    onClick("minb", [this] { minbClick(); });
    onClick("maxb", [this] { maxbClick(); });
    onClick("RzToolButton7", [this] { form_.mainmenu()->popup(QCursor::pos()); });
    onClick("RzToolButton5", [this] { clickAction("N11"); });
    onClick("RzToolButton6", [this] { clickAction("N36"); });
    onClick("RzToolButton1", [this] { clickAction("N31"); });
    connect(&form_, &Tmainform::titleDoubleClicked, this, [this] { clickButton("maxb"); });
    // A press only arms the move; it starts once the pointer has moved a drag distance with
    // the button held. Started at the press, the rubber band (or the window manager) would
    // take the pointer, and a double click on the title row would never arrive.
    connect(&form_, &Tmainform::dragAreaPressed, this, [this](QWidget*, QPoint pos) {
        // Image index 4 marks the restored window and 5 the maximised one, so a maximised window
        // is never dragged from its title area.
        if (Tmainform::imageIndex(form_.button(QStringLiteral("maxb"))) != 4) return;
        movePress_ = pos;
    });
    connect(&form_, &Tmainform::dragAreaMoved, this, [this](QPoint pos) {
        if (dragOffset_) {
            form_.move(pos - *dragOffset_);
            return;
        }
        // With a drag distance of 10, a press at (100,100) starts the move at (106,105), whose
        // Manhattan distance is 11.
        if (!movePress_ ||
            (pos - *movePress_).manhattanLength() < QApplication::startDragDistance())
            return;
        const QPoint press = *movePress_;
        // Cleared before starting, so later moves go through dragOffset_ or the window manager
        // rather than this threshold.
        movePress_.reset();
        if (skin_)
            skin_->beginmove(press);
        else
            beginmove(press);
    });
    connect(&form_, &Tmainform::dragAreaReleased, this, [this] {
        movePress_.reset();
        dragOffset_.reset();
    });
    // A press elsewhere on the window starts a move at once, without the threshold.
    connect(&form_, &Tmainform::windowPressed, this, [this](QPoint pos) {
        if (skin_)
            skin_->beginmove(pos);
        else if (QWindow* w = form_.windowHandle())
            w->startSystemMove();
    });
    connect(&form_, &Tmainform::closeRequested, this, &Shell::closebClick);

    onAction("N44", [this] { N44Click(); });
    onAction("N28", [this] { quit(); });
    onAction("N2", [this] { clickAction("N30"); });
    onAction("N3", [this] { clickAction("N29"); });
    onAction("N23", [this] { clickAction("N35"); });
    onAction("N38", [this] { clickAction("N36"); });
    onAction("N103", [this] {
        if (form_.isVisible())
            hideforms();
        else
            showforms();
    });
    onAction("N105", [this] { clickButton("caplock"); });
    onAction("N104", [this] { clickAction("N30"); });
    onAction("N107", [this] { clickAction("N11"); });
    onAction("N109", [this] { quit(); });
}

void Shell::FormCreate() {
    QApplication::setApplicationDisplayName(QStringLiteral("墨页灯"));
    // Every window of the program, dialogs included, carries its icon.
    QApplication::setWindowIcon(appIcon());
    form_.setWindowTitle(QStringLiteral("墨页灯"));
    addTrayIcon();
    form_.downsb()->hide();
    // The file is read before useset applies it. setready stays true afterwards, so later changes
    // are written to the file.
    settings_.getset();
    useset();
    settings_.setready = true;
    form_.show();
}

void Shell::FormDestroy() {
    // Running this again, from quit and then from the destructor, finds no grabs and hides a tray
    // icon that is already hidden.
    hotkeys_->unregisterAll();
    registered_.clear();
    removeTrayIcon();
}

void Shell::useset() {
    // Cleared while applying, so entries touched on the way are not written back. It is set again
    // before the maxb click, so the fullscreen value stored by that click is written.
    settings_.setready = false;
    autostart(settings_.get(set::autostart));
    if (skin_) {
        // The skin sizes the window around its frame and centres it.
        skin_->useskin(true);
    } else {
        // Width and height are the visible frame's; the window adds its margins.
        const QRect area = workArea(form_);
        // With width 800, the window becomes 800 plus twice the margin, then is clamped between
        // 100 and the work-area width; a height of 900 on a 728-pixel work area becomes 728.
        const int margin = 2 * Tmainform::kFrameMargin;
        int w = form_.width(), h = form_.height();
        if (auto n = number(settings_.get(set::width))) w = *n + margin;
        if (auto n = number(settings_.get(set::height))) h = *n + margin;
        // Never larger than the work area, and centred in it.
        form_.resize(std::min(std::max(w, 100), area.width()),
                     std::min(std::max(h, 100), area.height()));
        form_.move(area.x() + (area.width() - form_.width()) / 2,
                   area.y() + (area.height() - form_.height()) / 2);
    }
    // Ids 1, 2 and 3 are the ones hotkeyPressed dispatches on: the show key, the key that clicks
    // voicecaption, and the boss key.
    newhotkey(1, settings_.get(set::showkey));
    newhotkey(2, settings_.get(set::capkey));
    newhotkey(3, settings_.get(set::bosskey));
    if (auto n = number(settings_.get(set::voicevolume))) form_.voicevolume()->setValue(*n);
    Tmainform::setImageIndex(form_.button(QStringLiteral("caplock")),
                             settings_.get(set::lockcap) == "1" ? 7 : 6);
    settings_.setready = true;
    // Maximised around the skin's frame.
    if (settings_.get(set::fullscreen) == "1") clickButton("maxb");
}

// A lighter re-apply covering only autostart, the hotkeys and the caption lock image; geometry,
// volume and fullscreen stay as they are.
void Shell::usesetx() {
    settings_.setready = false;
    autostart(settings_.get(set::autostart));
    newhotkey(1, settings_.get(set::showkey));
    newhotkey(2, settings_.get(set::capkey));
    newhotkey(3, settings_.get(set::bosskey));
    Tmainform::setImageIndex(form_.button(QStringLiteral("caplock")),
                             settings_.get(set::lockcap) == "1" ? 7 : 6);
    settings_.setready = true;
}

void Shell::autostart(const std::string& flag) {
    applyAutostart(QString::fromStdString(flag), QCoreApplication::applicationFilePath());
}

void Shell::newhotkey(int id, const std::string& keyText) {
    hotkeys_->unregisterHotkey(id);
    const HotkeyCode code = parseHotkeyText(fromGbk(keyText));
    // The parsed code is stored even when the grab fails, so hotkey(id) reports what the settings
    // asked for.
    registered_[id] = code;
    hotkeys_->registerHotkey(id, code);  // a combination already taken is silently ignored
}

HotkeyCode Shell::hotkey(int id) const {
    auto it = registered_.find(id);
    // An id that was never set reads as an empty code, with no modifiers and key 0.
    return it == registered_.end() ? HotkeyCode{} : it->second;
}

void Shell::closeset() {
    if (closeform_) closeform_->closeset();
}

void Shell::addForm(QWidget* form) { forms_.emplace_back(form); }

Tcloseform* Shell::createCloseform() {
    // Created once, on first request; later calls return the same dialog.
    if (!closeform_) {
        closeform_ = new Tcloseform(settings_);
        closeform_->setTrayAvailable(hasTray());
        // toTray chooses between hiding to the tray and quitting.
        connect(closeform_, &Tcloseform::confirmed, this, [this](bool toTray) {
            if (toTray)
                closeToTray();
            else
                quit();
        });
        // Registered so that hideforms closes it along with the window.
        addForm(closeform_);
    }
    return closeform_;
}

Taboutform* Shell::createAboutform() {
    if (!aboutform_) {
        aboutform_ = new Taboutform();
        addForm(aboutform_);
    }
    return aboutform_;
}

void Shell::showforms() {
    // The caption window comes back only when showcaption is "1".
    if (capform_ && settings_.get(set::showcaption) == "1") capform_->show();
    showMainWindow();
}

void Shell::hideforms() {
    if (capform_) capform_->hide();
    // Entries whose dialogs were destroyed read as null and are skipped; entries are never removed
    // from the list.
    for (const QPointer<QWidget>& w : forms_) {
        if (w && w->isVisible()) w->close();
    }
    form_.hide();
}

void Shell::hotkeyPressed(int id) {
    if (id == 1) {
        // While the boss key has hidden the program only the boss key brings it back.
        if (!bossmode_) showMainWindow();
    } else if (id == 2) {
        if (!bossmode_) clickButton("voicecaption");
    } else if (id == 3) {
        if (bossmode_) {
            bossmode_ = false;
            showforms();
            addTrayIcon();
        } else {
            bossmode_ = true;
            QToolButton* voice = form_.button(QStringLiteral("voicebegin"));
            // With bossstop "1", the voice button is clicked when its image index is 1, before
            // everything hides.
            if (settings_.get(set::bossstop) == "1" && Tmainform::imageIndex(voice) == 1)
                voice->click();
            hideforms();
            // The tray icon goes too, and trayActivated ignores activations while bossmode_ is
            // set.
            removeTrayIcon();
        }
    }
}

void Shell::trayActivated(QSystemTrayIcon::ActivationReason reason) {
    if (bossmode_) return;
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
        showMainWindow();
}

void Shell::addTrayIcon() {
    // Recorded even when no tray exists, so the wish for an icon is kept.
    trayAdded_ = true;
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    // Built once with the tray menu; later calls only show it again.
    if (!tray_) {
        tray_ = new QSystemTrayIcon(appIcon(), this);
        tray_->setToolTip(QStringLiteral("墨页灯"));
        tray_->setContextMenu(form_.tpmenu());
        connect(tray_, &QSystemTrayIcon::activated, this, &Shell::trayActivated);
    }
    tray_->show();
}

void Shell::removeTrayIcon() {
    trayAdded_ = false;
    if (tray_) tray_->hide();
}

bool Shell::hasTray() const {
    // trayAvailable, when set, answers in place of Qt's check.
    return trayAvailable ? trayAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
}

void Shell::closeToTray() {
    if (hasTray()) {
        hideforms();
        return;
    }
    // Hidden with no tray icon, the program could be found again only by its show key.
    if (capform_) capform_->hide();
    form_.showMinimized();
}

void Shell::closebClick() {
    // Until the close dialog has been created there is nothing to ask, so the program quits.
    if (!closeform_) {
        quit();
        return;
    }
    // The tray may have appeared or gone since the dialog was created, so the dialog is told again
    // on each click.
    closeform_->setTrayAvailable(hasTray());
    // When nots is checked the dialog is not shown; clicking its confirm button runs the same
    // confirmed path as a user's click would.
    if (closeform_->nots()->isChecked()) {
        closeform_->confirmButton()->click();
        return;
    }
    exec(*closeform_);
}

void Shell::maxbClick() {
    QToolButton* maxb = form_.button(QStringLiteral("maxb"));
    const QRect area = workArea(form_);
    // The window stays hidden during the geometry change and is shown again at the end.
    form_.hide();
    if (skin_) {
        // The skin keeps its margins: maximised, the window is the work area with the frame
        // inside them; restored, the frame has the stored size, centred.
        const bool maximise = Tmainform::imageIndex(maxb) != 5;
        Tmainform::setImageIndex(maxb, maximise ? 5 : 4);
        form_.setGeometry(maximise ? skin_->maximisedGeometry() : skin_->restoredGeometry());
        maxb->setToolTip(maximise ? QStringLiteral("还原") : QStringLiteral("最大化"));
        maxb->setIcon(form_.style()->standardIcon(maximise ? QStyle::SP_TitleBarNormalButton
                                                           : QStyle::SP_TitleBarMaxButton));
        settings_.put(set::fullscreen, maximise ? "1" : "0");
        skin_->frameChanged();
    } else if (Tmainform::imageIndex(maxb) != 5) {
        // The visible frame covers the work area. The margin goes, so the window is the work
        // area itself and nothing of it lies off screen.
        form_.setFrameMargin(0);
        form_.setGeometry(area);
        Tmainform::setImageIndex(maxb, 5);
        maxb->setToolTip(QStringLiteral("还原"));
        maxb->setIcon(form_.style()->standardIcon(QStyle::SP_TitleBarNormalButton));
        settings_.put(set::fullscreen, "1");
    } else {
        const int m = Tmainform::kFrameMargin;
        form_.setFrameMargin(m);
        // The frame with its margin fits the work area whatever width and height say.
        int w = number(settings_.get(set::width)).value_or(800);
        int h = number(settings_.get(set::height)).value_or(600);
        w = std::clamp(w, 100, std::max(100, area.width() - 2 * m));
        h = std::clamp(h, 100, std::max(100, area.height() - 2 * m));
        const QPoint frame(area.x() + (area.width() - w) / 2, area.y() + (area.height() - h) / 2);
        form_.setGeometry(QRect(frame - QPoint(m, m), QSize(w + 2 * m, h + 2 * m)));
        Tmainform::setImageIndex(maxb, 4);
        maxb->setToolTip(QStringLiteral("最大化"));
        maxb->setIcon(form_.style()->standardIcon(QStyle::SP_TitleBarMaxButton));
        settings_.put(set::fullscreen, "0");
    }
    form_.show();
    // Only the fullscreen entry is written, and only once the settings have been applied.
    if (settings_.setready) settings_.writesetx(set::fullscreen);
}

void Shell::minbClick() { form_.showMinimized(); }

void Shell::beginmove(QPoint globalPos) {
    // The window manager moves the window with the mouse; without one it follows by hand.
    QWindow* w = form_.windowHandle();
    // startSystemMove returns false where the window system cannot move the window itself. The
    // offset from the window's corner to the pointer is then kept, and dragAreaMoved moves the
    // window by hand. Pressed at (300,200) on a window at (250,180), the offset is (50,20), and
    // with the pointer at (400,260) the window goes to (350,240).
    if (w && w->startSystemMove()) return;
    dragOffset_ = globalPos - form_.pos();
}

void Shell::N44Click() {
    Taboutform* about = createAboutform();
    // The about box shows the versionid setting.
    about->setVersion(fromGbk(settings_.get(set::versionid)));
    exec(*about);
}

void Shell::quit() {
    // quitHook, when set, replaces the whole shutdown.
    if (quitHook) {
        quitHook();
        return;
    }
    // The grabs and the tray icon are removed before the event loop is asked to exit.
    FormDestroy();
    QCoreApplication::exit(0);
}

int Shell::exec(QDialog& dialog) {
    // execHook, when set, takes the place of the modal run and its result is returned.
    if (execHook) return execHook(dialog);
    // Centred on the main window, or on the screen's work area while the main window is hidden.
    centreBoxOn(&dialog, &form_);
    return dialog.exec();
}

void Shell::showMainWindow() {
    // Only the minimised bit is cleared, so a maximised state is kept.
    form_.setWindowState(form_.windowState() & ~Qt::WindowMinimized);
    form_.show();
    form_.raise();
    form_.activateWindow();
}

void Shell::clickAction(const char* name) {
    // A missing name does nothing; trigger runs the connected handlers just as a user's choice
    // would.
    if (QAction* a = form_.action(QString::fromUtf8(name))) a->trigger();
}

void Shell::clickButton(const char* name) {
    // A missing name does nothing; click runs the connected handlers just as a user's click would.
    if (QToolButton* b = form_.button(QString::fromUtf8(name))) b->click();
}

}  // namespace lumo::ui
