#pragma once
// The main window frame: builds every region with its controls (objectName = component name)
// and exposes them. Behaviour lives in the controllers that take these widgets.
#include <QWidget>

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QSlider;
class QSplitter;
class QStackedWidget;
class QStatusBar;
class QTimer;
class QToolButton;
class QTreeWidget;

namespace lumo::ui {

class Tmainform : public QWidget {
    Q_OBJECT
  public:
    // The browser pane is a real web view unless a plain widget is asked for (window tests).
    explicit Tmainform(bool webBrowser = true, QWidget* parent = nullptr);

    // Margin between the window's edge and the visible frame mainshap.
    static constexpr int kFrameMargin = 4;
    // Status bar: panel 0 names the novel; panel 1 (the progress) takes the rest of the row.
    static constexpr int kStatusPanel0Width = 200;
    static constexpr int kStatusPanel1MinWidth = 50;

    // The margin round the visible frame: kFrameMargin restored, none while maximised (the
    // frame then covers the work area and the window is no larger).
    void setFrameMargin(int margin);
    int frameMargin() const;

    QFrame* mainshap() const { return mainshap_; }
    QWidget* titlep() const { return titlep_; }
    QLabel* titlel() const { return titlel_; }
    QLineEdit* skey() const { return skey_; }
    QWidget* barp() const { return barp_; }
    QWidget* topbar() const { return topbar_; }
    QWidget* bottomp() const { return bottomp_; }
    QWidget* rzPanel6() const { return rzPanel6_; }
    QWidget* rzPanel5() const { return rzPanel5_; }
    QSplitter* rzSplitter1() const { return splitter_; }
    // The left pane: one of booktree, mululv, newdlv, toptree in front.
    QStackedWidget* leftPane() const { return leftPane_; }
    QTreeWidget* booktree() const { return booktree_; }
    QTreeWidget* mululv() const { return mululv_; }
    QTreeWidget* newdlv() const { return newdlv_; }
    QTreeWidget* toptree() const { return toptree_; }
    QWidget* webem() const { return webem_; }
    QStatusBar* downsb() const { return downsb_; }
    QSlider* voicevolume() const { return voicevolume_; }
    QTimer* txtadvtime() const { return txtadvtime_; }
    QTimer* downtime() const { return downtime_; }

    QMenu* bookmenu() const { return bookmenu_; }
    QMenu* zjmenu() const { return zjmenu_; }
    QMenu* sqmenu() const { return sqmenu_; }
    QMenu* glmenu() const { return glmenu_; }
    QMenu* mainmenu() const { return mainmenu_; }
    QMenu* setmenu() const { return setmenu_; }
    QMenu* tpmenu() const { return tpmenu_; }

    // Any tool button, label or panel by its component name; nullptr when there is none.
    QToolButton* button(const QString& name) const;
    QAction* action(const QString& name) const;

    // Image index of a button (maxb: 4 restored, 5 maximised; voicebegin: 1 while playing).
    static int imageIndex(const QWidget* w);
    static void setImageIndex(QWidget* w, int index);

    // Grab of the whole window, for the screenshot of the program.
    bool saveScreenshot(const QString& file);

  signals:
    // Mouse pressed on the title row, tab row, command bar or bottom panel.
    void dragAreaPressed(QWidget* area, QPoint globalPos);
    // The mouse moved or was released with the left button held on one of those areas.
    void dragAreaMoved(QPoint globalPos);
    void dragAreaReleased();
    // Mouse pressed on the window outside its controls (the frame margin).
    void windowPressed(QPoint globalPos);
    void titleDoubleClicked();
    // The window manager's close (Alt+F4): the same decision as "关闭".
    void closeRequested();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    QWidget* buildTitleRow();
    QWidget* buildTabs();
    QWidget* buildCommandBar();
    QWidget* buildWorkArea(bool webBrowser);
    QWidget* buildBottomRow();
    void buildMenus();
    QToolButton* toolButton(QWidget* parent, const QString& name, const QString& caption,
                            const QString& hint);

    QFrame* mainshap_ = nullptr;
    QWidget* titlep_ = nullptr;
    QLabel* titlel_ = nullptr;
    QLineEdit* skey_ = nullptr;
    QWidget* barp_ = nullptr;
    QWidget* topbar_ = nullptr;
    QWidget* bottomp_ = nullptr;
    QWidget* rzPanel6_ = nullptr;
    QWidget* rzPanel5_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QStackedWidget* leftPane_ = nullptr;
    QTreeWidget* booktree_ = nullptr;
    QTreeWidget* mululv_ = nullptr;
    QTreeWidget* newdlv_ = nullptr;
    QTreeWidget* toptree_ = nullptr;
    QWidget* webem_ = nullptr;
    QStatusBar* downsb_ = nullptr;
    QSlider* voicevolume_ = nullptr;
    QTimer* txtadvtime_ = nullptr;
    QTimer* downtime_ = nullptr;
    QMenu* bookmenu_ = nullptr;
    QMenu* zjmenu_ = nullptr;
    QMenu* sqmenu_ = nullptr;
    QMenu* glmenu_ = nullptr;
    QMenu* mainmenu_ = nullptr;
    QMenu* setmenu_ = nullptr;
    QMenu* tpmenu_ = nullptr;
};

}  // namespace lumo::ui
