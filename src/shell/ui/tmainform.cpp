/*
 * Builds the frameless main window as a fixed stack of rows inside an outlined frame: title row,
 * page tabs, command bar, a splitter work area, status bar and a bottom reading row, plus a
 * floating logo and a hidden volume pop-up. Widgets are found later by object name through button
 * and action, so names must stay unique within the window. The title row, tabs, command bar and
 * one bottom panel are drag areas: eventFilter turns their left-button presses, moves and releases
 * into signals. closeEvent turns every close into closeRequested, leaving moving and closing to
 * whoever listens.
 */
#include "shell/ui/tmainform.h"

#include <QAction>
#include <QCloseEvent>
#include <QCursor>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QSizeGrip>
#include <QSlider>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWebEngineView>

#include "shell/ui/appicon.h"
#include "shell/ui/plaintext.h"

namespace lumo::ui {
namespace {

// The main menu's button: a plain drop-down mark in a box, drawn dark and colourless like the
// style's title-bar glyphs beside it, so that a skin colours all of them alike.
QIcon menuGlyph() {
    // Both sizes go into one icon, so Qt can pick the pixmap that best fits the size it draws at.
    QIcon icon;
    for (int size : {16, 32}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // All geometry is on a 16-unit grid scaled by u: at size 32, u is 2, so the box starts at
        // (5,5) with sides 22 and corner radius 4, and the triangle's points are (10,13), (22,13)
        // and (16,20).
        const qreal u = size / 16.0;
        const QColor ink(0x30, 0x30, 0x30);
        p.setPen(QPen(ink, 1.2 * u));
        p.drawRoundedRect(QRectF(2.5 * u, 2.5 * u, 11 * u, 11 * u), 2 * u, 2 * u);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        const QPointF down[] = {{5 * u, 6.5 * u}, {11 * u, 6.5 * u}, {8 * u, 10 * u}};
        p.drawPolygon(down, 3);
        // Painting is ended before the pixmap is handed to the icon.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

// One command-bar button: its object name, page mask, caption, tooltip and standard style icon.
struct CommandButton {
    const char* name;
    int tag;  // page mask: thousands 书架, hundreds 榜单, tens 最新更新, units 当前阅读
    const char* caption;
    const char* hint;
    QStyle::StandardPixmap picture;
};

// Array order is the left-to-right order of the bar. By the mask key on the tag field, 10011
// (vlastb) has the tens and units digits set, meaning 最新更新 and 当前阅读, while 11000 has only the
// thousands digit, 书架.
constexpr CommandButton kCommandBar[] = {
    {"RzToolButton1", 11111, "用户登录", "用户登陆", QStyle::SP_DialogYesButton},
    {"viewstackb", 11000, "网络书架", "访问我的网络书架", QStyle::SP_DriveNetIcon},
    {"ToolButton20", 11000, "上传书架", "上传本地书架至网络书架", QStyle::SP_ArrowUp},
    {"RzToolButton3", 11000, "下载书架", "下载网络书架至本地书架", QStyle::SP_ArrowDown},
    {"downallb", 11000, "更新全部", "更新/停止", QStyle::SP_BrowserReload},
    {"refreb", 10111, "刷新", "刷新", QStyle::SP_BrowserReload},
    {"RzToolButton13", 11001, "制电子书", "制作电子书", QStyle::SP_DialogSaveButton},
    {"RzToolButton15", 11000, "新增小说", "新增小说", QStyle::SP_FileDialogNewFolder},
    {"RzToolButton16", 11001, "小说属性", "属性", QStyle::SP_FileDialogInfoView},
    {"RzToolButton17", 11000, "删除小说", "删除小说", QStyle::SP_TrashIcon},
    {"RzToolButton2", 10001, "上传", "上传小说", QStyle::SP_ArrowUp},
    {"downb", 10001, "更新", "更新/停止", QStyle::SP_BrowserReload},
    {"RzToolButton9", 10010, "阅读本书", "阅读本书", QStyle::SP_FileDialogContentsView},
    {"vnoreadb", 10011, "未读章节", "跳转至未读章节", QStyle::SP_FileDialogStart},
    {"vlastb", 10011, "上一章", "上一章节", QStyle::SP_ArrowLeft},
    {"vnextb", 10011, "下一章", "下一章节", QStyle::SP_ArrowRight},
    {"RzToolButton12", 10011, "朗读", "语音朗读", QStyle::SP_MediaVolume},
    {"RzToolButton8", 10001, "书签", "加入书签及书签列表", QStyle::SP_DialogApplyButton},
    {"RzToolButton18", 10001, "过滤", "加入过滤及过滤列表", QStyle::SP_DialogDiscardButton},
    {"RzToolButton4", 11111, "配置", "选项配置", QStyle::SP_ComputerIcon},
};

struct MenuItem {
    const char* name;
    const char* caption;  // nullptr: a separator
};

// Entries with a null name become separators; named entries become actions whose object name is
// that name, which is how action() finds them later.
constexpr MenuItem kMainMenu[] = {
    {"N31", "用户登录"},     {"N32", "退出登录"},
    {nullptr, nullptr},      {"Nviewstackb", "访问网络书架"},
    {"N17", "上传本地书架"}, {"N40", "下载网络书架"},
    {"N41", "清空网络书架"}, {nullptr, nullptr},
    {"N30", "系统配置"},     {"N29", "搜索配置"},
    {"N35", "阅读模板"},     {"N36", "皮肤管理"},
    {nullptr, nullptr},      {"N42", "官方网站"},
    {"N11", "问题反馈"},     {"N43", "使用指南"},
    {"N45", "中文朗读"},     {"N111", "检测更新"},
    {"N44", "关于"},         {nullptr, nullptr},
    {"N28", "退出"},
};
constexpr MenuItem kSetMenu[] = {
    {"N2", "系统配置"}, {"N3", "搜索配置"}, {"N23", "阅读模板"}, {"N38", "皮肤管理"}};
constexpr MenuItem kTrayMenu[] = {
    {"N103", "显示/隐藏 界面"}, {"N105", "解锁/锁定 字幕"}, {"N104", "选项配置"},
    {"N107", "意见反馈"},       {nullptr, nullptr},         {"N109", "退出"},
};

// The array size is deduced from the reference, so no count is passed; items are added in array
// order.
template <std::size_t N>
void fillMenu(QMenu* menu, const MenuItem (&items)[N]) {
    for (const MenuItem& item : items) {
        if (!item.name) {
            menu->addSeparator();
            continue;
        }
        QAction* a = menu->addAction(QString::fromUtf8(item.caption));
        a->setObjectName(QString::fromUtf8(item.name));
    }
}

// Builds a flat, read-only, multi-select row list with a custom context menu; each column pair is
// a header label and a width.
QTreeWidget* listView(QWidget* parent, const char* name,
                      std::initializer_list<std::pair<const char*, int>> columns) {
    auto* v = new QTreeWidget(parent);
    v->setObjectName(QString::fromUtf8(name));
    v->setRootIsDecorated(false);
    v->setUniformRowHeights(true);
    v->setSelectionMode(QAbstractItemView::ExtendedSelection);
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->setContextMenuPolicy(Qt::CustomContextMenu);
    QStringList labels;
    for (const auto& c : columns) labels << QString::fromUtf8(c.first);
    v->setHeaderLabels(labels);
    int i = 0;
    // A width of 0 or less leaves that column at its default width, but the index still advances:
    // for mululv, {"字数", 0} leaves column 1 alone and "分卷名称" still lands on column 2 at 100.
    for (const auto& c : columns) {
        if (c.second > 0) v->setColumnWidth(i, c.second);
        ++i;
    }
    return v;
}

}  // namespace

// webBrowser chooses whether the right pane is a web view or an empty placeholder widget.
Tmainform::Tmainform(bool webBrowser, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Tmainform"));
    setWindowTitle(QStringLiteral("墨页灯"));
    setWindowIcon(appIcon());
    // Without the system frame the window has no title bar of its own; moving is reported through
    // the drag-area signals and closing through closeRequested.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(13);
    setFont(f);

    auto* outer = new QVBoxLayout(this);
    // This outer margin is the only space between the window edge and mainshap_; setFrameMargin
    // and frameMargin change and read this same layout.
    outer->setContentsMargins(kFrameMargin, kFrameMargin, kFrameMargin, kFrameMargin);
    mainshap_ = new QFrame(this);
    mainshap_->setObjectName(QStringLiteral("mainshap"));
    // Until skins come, the visible frame is a plain line.
    mainshap_->setStyleSheet(QStringLiteral("#mainshap { border: 1px solid #3a6ea5; }"));
    outer->addWidget(mainshap_);

    auto* rows = new QVBoxLayout(mainshap_);
    rows->setContentsMargins(1, 1, 1, 1);
    rows->setSpacing(0);
    // Rows are added in their top-to-bottom order on screen.
    rows->addWidget(buildTitleRow());
    rows->addWidget(buildTabs());
    rows->addWidget(buildCommandBar());
    // Only the work area gets stretch 1, so it takes any extra height when the window grows.
    rows->addWidget(buildWorkArea(webBrowser), 1);
    auto* botline = new QFrame(mainshap_);
    botline->setObjectName(QStringLiteral("botline"));
    botline->setFixedHeight(1);
    botline->setStyleSheet(QStringLiteral("background: black;"));
    rows->addWidget(botline);
    downsb_ = new QStatusBar(mainshap_);
    downsb_->setObjectName(QStringLiteral("downsb"));
    // The window's own size grip is the QSizeGrip in the bottom row, so the status bar shows none.
    downsb_->setSizeGripEnabled(false);
    // Panel 0 names the novel; panel 1 takes the rest of the row, so the chapter being fetched
    // can be read. Neither can widen the window: a long text is cut off.
    auto* panel0 = new QLabel(downsb_);
    panel0->setObjectName(QStringLiteral("downsb1"));
    panel0->setFixedWidth(kStatusPanel0Width);
    auto* panel1 = new QLabel(downsb_);
    panel1->setObjectName(QStringLiteral("downsb2"));
    panel1->setMinimumWidth(kStatusPanel1MinWidth);
    panel1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    for (QLabel* panel : {panel0, panel1}) makePlainLabel(panel);
    downsb_->addWidget(panel0);
    downsb_->addWidget(panel1, 1);
    rows->addWidget(downsb_);
    rows->addWidget(buildBottomRow());

    // The logo overlaps the title row and the tabs.
    auto* logo = new QLabel(mainshap_);
    logo->setObjectName(QStringLiteral("Image3"));
    logo->setPixmap(appIcon().pixmap(48, 48));
    // The 48-pixel logo at x 5 reaches x 53, which is why the title row and the tabs start their
    // contents 58 and 60 pixels in.
    logo->setGeometry(5, 5, 48, 48);
    // Raised so that the rows laid out beneath it do not paint over it.
    logo->raise();

    // Volume pop-up over the bottom row.
    rzPanel5_ = new QFrame(mainshap_);
    rzPanel5_->setObjectName(QStringLiteral("RzPanel5"));
    static_cast<QFrame*>(rzPanel5_)->setFrameShape(QFrame::Box);
    rzPanel5_->setAutoFillBackground(true);
    auto* vl = new QVBoxLayout(rzPanel5_);
    vl->setContentsMargins(2, 2, 2, 2);
    voicevolume_ = new QSlider(Qt::Vertical, rzPanel5_);
    voicevolume_->setObjectName(QStringLiteral("voicevolume"));
    voicevolume_->setRange(0, 100);
    vl->addWidget(voicevolume_);
    // In no layout, it keeps this 30 by 110 size and floats above its siblings wherever it is
    // placed; it starts hidden.
    rzPanel5_->resize(30, 110);
    rzPanel5_->hide();

    // Both timers are created stopped at 100 ms; nothing here starts them or connects their
    // timeouts.
    txtadvtime_ = new QTimer(this);
    txtadvtime_->setObjectName(QStringLiteral("txtadvtime"));
    txtadvtime_->setInterval(100);
    downtime_ = new QTimer(this);
    downtime_->setObjectName(QStringLiteral("downtime"));
    downtime_->setInterval(100);

    // Must come after buildCommandBar, because it looks up the drop-down buttons by name to attach
    // menus to them.
    buildMenus();
    // With a frame margin m the window is 800+2m by 600+2m, leaving mainshap_ 800 by 600.
    resize(800 + 2 * kFrameMargin, 600 + 2 * kFrameMargin);
}

QToolButton* Tmainform::toolButton(QWidget* parent, const QString& name, const QString& caption,
                                   const QString& hint) {
    // Auto-raise draws the button flat until the pointer is over it.
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(caption);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    return b;
}

QWidget* Tmainform::buildTitleRow() {
    titlep_ = new QWidget(mainshap_);
    titlep_->setObjectName(QStringLiteral("titlep"));
    titlep_->setFixedHeight(22);
    // Routes the title row's mouse events, and those of titlel_ below, through eventFilter, making
    // both drag areas.
    titlep_->installEventFilter(this);
    auto* h = new QHBoxLayout(titlep_);
    h->setContentsMargins(58, 0, 2, 0);
    h->setSpacing(2);
    titlel_ = new QLabel(QStringLiteral("墨页灯"), titlep_);
    titlel_->setObjectName(QStringLiteral("titlel"));
    makePlainLabel(titlel_);
    QFont bold = titlel_->font();
    bold.setBold(true);
    titlel_->setFont(bold);
    titlel_->installEventFilter(this);
    h->addWidget(titlel_);
    h->addStretch(1);
    skey_ = new QLineEdit(titlep_);
    skey_->setObjectName(QStringLiteral("skey"));
    skey_->setFixedWidth(153);
    skey_->setFixedHeight(18);
    h->addWidget(skey_);
    QToolButton* search =
        toolButton(titlep_, QStringLiteral("SpeedButton9"), QString(), QStringLiteral("搜索"));
    search->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    search->setFixedSize(18, 18);
    h->addWidget(search);

    auto* bar = new QWidget(titlep_);
    bar->setObjectName(QStringLiteral("RzToolbar1"));
    auto* bh = new QHBoxLayout(bar);
    bh->setContentsMargins(6, 0, 0, 0);
    bh->setSpacing(1);
    const struct {
        const char* name;
        const char* caption;
        QStyle::StandardPixmap picture;
    } buttons[] = {
        {"RzToolButton5", "意见反馈", QStyle::SP_MessageBoxQuestion},
        {"RzToolButton6", "皮肤切换", QStyle::SP_DesktopIcon},
        {"RzToolButton7", "主菜单", QStyle::SP_TitleBarMenuButton},
        {"minb", "最小化", QStyle::SP_TitleBarMinButton},
        {"maxb", "最大化", QStyle::SP_TitleBarMaxButton},
        {"closeb", "关闭", QStyle::SP_TitleBarCloseButton},
    };
    for (const auto& d : buttons) {
        const QString caption = QString::fromUtf8(d.caption);
        QToolButton* b = toolButton(bar, QString::fromUtf8(d.name), caption, caption);
        // The style's menu button would be the window's icon, the program's logo.
        b->setIcon(d.picture == QStyle::SP_TitleBarMenuButton ? menuGlyph()
                                                              : style()->standardIcon(d.picture));
        b->setIconSize(QSize(16, 16));
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        b->setFixedSize(20, 20);
        bh->addWidget(b);
    }
    // findChild on the toolbar alone is enough to find maxb; the index is kept as the "imageIndex"
    // property that imageIndex() reads back.
    setImageIndex(bar->findChild<QToolButton*>(QStringLiteral("maxb")), 4);
    h->addWidget(bar);
    return titlep_;
}

QWidget* Tmainform::buildTabs() {
    barp_ = new QWidget(mainshap_);
    barp_->setObjectName(QStringLiteral("barp"));
    barp_->setFixedHeight(38);
    // A wide tab (a long novel name) is cut off on the right; it never widens the window.
    barp_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    barp_->installEventFilter(this);
    auto* v = new QVBoxLayout(barp_);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* h = new QHBoxLayout;
    h->setContentsMargins(60, 0, 0, 0);
    h->setSpacing(2);
    const char* tabs[][2] = {{"topbp1", "我的书架"},
                             {"topbp2", "小说榜单"},
                             {"topbp3", "最新更新"},
                             {"topbp4", "当前阅读"}};
    for (const auto& t : tabs) {
        QToolButton* b =
            toolButton(barp_, QString::fromUtf8(t[0]), QString::fromUtf8(t[1]), QString());
        b->setFixedSize(80, 37);
        b->setCursor(Qt::PointingHandCursor);
        b->setCheckable(true);
        // Checkable and auto-exclusive siblings act as a radio group: checking one tab unchecks
        // the others.
        b->setAutoExclusive(true);
        h->addWidget(b);
    }
    // button() searches the whole window, which works because barp_ is already a descendant of
    // this.
    button(QStringLiteral("topbp1"))->setChecked(true);
    // The 当前阅读 tab starts hidden but stays in the radio group.
    button(QStringLiteral("topbp4"))->hide();
    h->addStretch(1);
    v->addLayout(h, 1);
    auto* line = new QFrame(barp_);
    line->setObjectName(QStringLiteral("topline"));
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: black;"));
    v->addWidget(line);
    return barp_;
}

QWidget* Tmainform::buildCommandBar() {
    topbar_ = new QWidget(mainshap_);
    topbar_->setObjectName(QStringLiteral("topbar"));
    topbar_->setFixedHeight(55);
    topbar_->installEventFilter(this);
    auto* h = new QHBoxLayout(topbar_);
    // A narrow window cuts the bar off on the right instead of growing to its full width.
    topbar_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    h->setContentsMargins(4, 4, 4, 4);
    h->setSpacing(0);
    for (const CommandButton& c : kCommandBar) {
        QToolButton* b = toolButton(topbar_, QString::fromUtf8(c.name),
                                    QString::fromUtf8(c.caption), QString::fromUtf8(c.hint));
        // Kept as a dynamic property so callers can read the page mask back from the button found
        // by name.
        b->setProperty("Tag", c.tag);
        b->setIcon(style()->standardIcon(c.picture));
        b->setIconSize(QSize(22, 22));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setFixedSize(60, 45);
        h->addWidget(b);
    }
    // The stretch packs the buttons to the left.
    h->addStretch(1);
    return topbar_;
}

QWidget* Tmainform::buildWorkArea(bool webBrowser) {
    splitter_ = new QSplitter(Qt::Horizontal, mainshap_);
    splitter_->setObjectName(QStringLiteral("RzSplitter1"));
    // The left pane stacks four views and shows one at a time; booktree_ is shown first.
    leftPane_ = new QStackedWidget(splitter_);
    leftPane_->setObjectName(QStringLiteral("leftpane"));

    booktree_ = new QTreeWidget(leftPane_);
    booktree_->setObjectName(QStringLiteral("booktree"));
    booktree_->setHeaderHidden(true);
    booktree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    booktree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    booktree_->setContextMenuPolicy(Qt::CustomContextMenu);
    mululv_ = listView(
        leftPane_, "mululv",
        {{"章节", 150}, {"字数", 0}, {"分卷名称", 100}, {"更新时间", 100}, {"下载地址", 300}});
    newdlv_ = listView(leftPane_, "newdlv",
                       {{"小说", 100},
                        {"章节", 200},
                        {"更新时间", 0},
                        {"字数", 0},
                        {"分卷名称", 80},
                        {"目录地址", 200}});
    toptree_ = new QTreeWidget(leftPane_);
    toptree_->setObjectName(QStringLiteral("toptree"));
    toptree_->setHeaderHidden(true);
    // Added in this order, the views get stack indexes 0 to 3.
    for (QWidget* w : {static_cast<QWidget*>(booktree_), static_cast<QWidget*>(mululv_),
                       static_cast<QWidget*>(newdlv_), static_cast<QWidget*>(toptree_)})
        leftPane_->addWidget(w);
    leftPane_->setCurrentWidget(booktree_);

    if (webBrowser) {
        auto* view = new QWebEngineView(splitter_);
        // The web view's own right-click menu is turned off.
        view->setContextMenuPolicy(Qt::NoContextMenu);
        webem_ = view;
    } else {
        // Without a browser, an empty widget takes the same name and place, so the rest of the
        // window is laid out the same.
        webem_ = new QWidget(splitter_);
    }
    webem_->setObjectName(QStringLiteral("webem"));
    splitter_->addWidget(leftPane_);
    splitter_->addWidget(webem_);
    // Stretch factors 0 and 1 give all extra width from a resize to the right pane; the left keeps
    // its width, starting at 200 of 800.
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({200, 600});
    return splitter_;
}

QWidget* Tmainform::buildBottomRow() {
    bottomp_ = new QWidget(mainshap_);
    bottomp_->setObjectName(QStringLiteral("bottomp"));
    bottomp_->setFixedHeight(31);
    auto* h = new QHBoxLayout(bottomp_);
    h->setContentsMargins(2, 2, 2, 2);
    h->setSpacing(2);
    QToolButton* begin =
        toolButton(bottomp_, QStringLiteral("voicebegin"), QString(), QStringLiteral("朗读"));
    begin->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    begin->setFixedSize(28, 27);
    setImageIndex(begin, 0);
    h->addWidget(begin);

    auto* bar = new QWidget(bottomp_);
    bar->setObjectName(QStringLiteral("RzToolbar3"));
    auto* bh = new QHBoxLayout(bar);
    bh->setContentsMargins(0, 0, 0, 0);
    bh->setSpacing(1);
    const struct {
        const char* name;
        const char* hint;
        QStyle::StandardPixmap picture;
    } buttons[] = {
        {"voicestop", "停止", QStyle::SP_MediaStop},
        {"readlast", "上一章", QStyle::SP_MediaSkipBackward},
        {"readnext", "下一章", QStyle::SP_MediaSkipForward},
        {"readlocal", "朗读本地文件", QStyle::SP_FileDialogDetailedView},
        {"voicecaption", "字幕", QStyle::SP_FileDialogListView},
        {"voiceset", "朗读设置", QStyle::SP_FileDialogInfoView},
        {"caplock", "锁定字幕", QStyle::SP_DialogNoButton},
        {"RzToolButton10", "音量", QStyle::SP_MediaVolume},
    };
    for (const auto& d : buttons) {
        QToolButton* b =
            toolButton(bar, QString::fromUtf8(d.name), QString(), QString::fromUtf8(d.hint));
        b->setIcon(style()->standardIcon(d.picture));
        b->setFixedSize(24, 24);
        bh->addWidget(b);
    }
    h->addWidget(bar);

    rzPanel6_ = new QWidget(bottomp_);
    rzPanel6_->setObjectName(QStringLiteral("RzPanel6"));
    // RzPanel6 is a drag area too, so pressing its empty space reports a move.
    rzPanel6_->installEventFilter(this);
    auto* ph = new QHBoxLayout(rzPanel6_);
    ph->setContentsMargins(6, 0, 0, 0);
    auto* nowread = new QLabel(rzPanel6_);
    nowread->setObjectName(QStringLiteral("nowreadxx"));
    ph->addWidget(nowread, 1);
    auto* adv = new QLabel(rzPanel6_);
    adv->setObjectName(QStringLiteral("txtadvlab"));
    // Chapter names and notice titles: shown as text, and cut off rather than widening the window.
    for (QLabel* label : {nowread, adv}) {
        makePlainLabel(label);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    adv->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    adv->setCursor(Qt::PointingHandCursor);
    ph->addWidget(adv, 1);
    // QSizeGrip resizes the top-level window it belongs to, which is how this frameless window is
    // resized; it sits 10 by 10 at the panel's bottom.
    auto* grip = new QSizeGrip(rzPanel6_);
    grip->setObjectName(QStringLiteral("Image1"));
    grip->setFixedSize(10, 10);
    ph->addWidget(grip, 0, Qt::AlignBottom);
    h->addWidget(rzPanel6_, 1);
    return bottomp_;
}

void Tmainform::buildMenus() {
    // Each menu is a child of the window, so action() can find their actions by object name.
    auto menu = [this](const char* name) {
        auto* m = new QMenu(this);
        m->setObjectName(QString::fromUtf8(name));
        return m;
    };
    bookmenu_ = menu("bookmenu");
    zjmenu_ = menu("zjmenu");
    sqmenu_ = menu("sqmenu");
    glmenu_ = menu("glmenu");
    mainmenu_ = menu("mainmenu");
    fillMenu(mainmenu_, kMainMenu);
    // 退出登录 starts disabled.
    action(QStringLiteral("N32"))->setEnabled(false);
    setmenu_ = menu("setmenu");
    fillMenu(setmenu_, kSetMenu);
    tpmenu_ = menu("tpmenu");
    fillMenu(tpmenu_, kTrayMenu);

    // Drop-down buttons of the command bar.
    for (auto [name, m] :
         {std::pair{"RzToolButton8", sqmenu_}, std::pair{"RzToolButton18", glmenu_},
          std::pair{"RzToolButton4", setmenu_}}) {
        QToolButton* b = button(QString::fromUtf8(name));
        b->setMenu(m);
        b->setPopupMode(QToolButton::InstantPopup);
        // The open menu takes the mouse, so the button never hears the pointer leave and an
        // auto-raised button stays drawn raised and pressed. Look where the pointer is once the
        // menu has gone.
        connect(m, &QMenu::aboutToHide, b, [b] {
            // The zero-delay timer runs after the menu has finished hiding; with b as context it
            // is dropped if the button is destroyed first.
            QTimer::singleShot(0, b, [b] {
                b->setDown(false);
                b->setAttribute(
                    Qt::WA_UnderMouse,
                    b->isVisible() && b->rect().contains(b->mapFromGlobal(QCursor::pos())));
                b->update();
            });
        });
    }
}

void Tmainform::setFrameMargin(int margin) {
    // layout() is the outer layout made in the constructor; activate applies the new margin at
    // once instead of on the next layout pass.
    layout()->setContentsMargins(margin, margin, margin, margin);
    layout()->activate();
}

// All four margins are always set equal, so the left one stands for them.
int Tmainform::frameMargin() const { return layout()->contentsMargins().left(); }

// findChild searches recursively and returns the first match, or null when no such name exists.
QToolButton* Tmainform::button(const QString& name) const { return findChild<QToolButton*>(name); }

QAction* Tmainform::action(const QString& name) const { return findChild<QAction*>(name); }

// Null gives -1; a widget without the property gives 0, since an invalid QVariant converts to 0.
int Tmainform::imageIndex(const QWidget* w) { return w ? w->property("imageIndex").toInt() : -1; }

void Tmainform::setImageIndex(QWidget* w, int index) {
    if (w) w->setProperty("imageIndex", index);
}

// grab renders the window into a pixmap; save picks the image format from the file's suffix and
// returns false on failure.
bool Tmainform::saveScreenshot(const QString& file) { return grab().save(file); }

bool Tmainform::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton) {
            // Every left press on a watched area is reported with the pointer's screen position.
            emit dragAreaPressed(static_cast<QWidget*>(watched), me->globalPosition().toPoint());
            // Taken here: passed on to the window, the press would start a move at once.
            return true;
        }
    } else if (event->type() == QEvent::MouseMove) {
        auto* me = static_cast<QMouseEvent*>(event);
        // Moves count only while the left button is held; they are reported and still passed on.
        if (me->buttons() & Qt::LeftButton) emit dragAreaMoved(me->globalPosition().toPoint());
    } else if (event->type() == QEvent::MouseButtonRelease) {
        // Releases are reported and passed on, so the watched widget still sees them.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) emit dragAreaReleased();
    } else if (event->type() == QEvent::MouseButtonDblClick && watched == titlep_) {
        emit titleDoubleClicked();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void Tmainform::mousePressEvent(QMouseEvent* event) {
    // Presses that reach the window itself, such as on its outer margin, are reported and then
    // handled as usual.
    if (event->button() == Qt::LeftButton) emit windowPressed(event->globalPosition().toPoint());
    QWidget::mousePressEvent(event);
}

void Tmainform::closeEvent(QCloseEvent* event) {
    // Windows are never destroyed by a close: the shell decides between tray and quit.
    event->ignore();
    emit closeRequested();
}

}  // namespace lumo::ui
