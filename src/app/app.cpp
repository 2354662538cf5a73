#include "app/app.h"

#include <QAction>
#include <QMenu>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include "app/placeholderform.h"
#include "rules/rulefile.h"
#include "rules/upsetjob.h"
#include "shell/ui/boxes.h"
#include "shell/ui/shell.h"
#include "shell/ui/taboutform.h"
#include "shell/ui/tcloseform.h"
#include "shell/ui/tmainform.h"
#include "shell/ui/tqrform.h"
#include "shell/ui/ttsform.h"

#ifdef LUMO_HAVE_LIBRARY_UI
#include "library/ui/bookshelf.h"
#include "library/ui/chapterlist.h"
#include "library/ui/tbtform.h"
#include "library/ui/tpitem.h"
#include "library/ui/tsbform.h"
#include "library/ui/tzjform.h"
#include "library/ui/tzjsxform.h"
#else
namespace lumo::ui {
class Bookshelf {};
class ChapterList {};
}  // namespace lumo::ui
#endif

#ifdef LUMO_HAVE_READING_UI
#include "reading/ui/bookmarkmenu.h"
#include "reading/ui/ebookexport.h"
#include "reading/ui/readerview.h"
#include "reading/ui/textconversion.h"
#include "reading/ui/tviewmodeform.h"
#include "reading/ui/viewtabs.h"
#endif

#ifdef LUMO_HAVE_UPDATING_UI
#include "updating/ui/updatecontrol.h"
#else
namespace lumo::ui {
class Updater {};
}  // namespace lumo::ui
#endif

#ifndef LUMOPAGE_SERVICE_URL
#define LUMOPAGE_SERVICE_URL "http://127.0.0.1:8790/"
#endif

namespace lumo {

struct App::Controllers {
    std::unique_ptr<ui::Bookshelf> bookshelf;
    std::unique_ptr<ui::ChapterList> chapterlist;
#ifdef LUMO_HAVE_READING_UI
    // They use the two above, so they go before them.
    std::unique_ptr<ui::ViewTabs> tabs;
    std::unique_ptr<ui::ReaderView> reader;
    std::unique_ptr<ui::BookmarkMenu> bookmarks;
    std::unique_ptr<ui::TextConversion> conversion;
    std::unique_ptr<ui::EbookExport> ebook;
#endif
    // Goes first: it fills and clears hooks of the two above.
    std::unique_ptr<ui::Updater> updater;
};

App::App(AppOptions options)
    : options_(options),
      serviceUrl_(options_.serviceUrl.empty() ? std::string(LUMOPAGE_SERVICE_URL)
                                              : options_.serviceUrl),
      controllers_(std::make_unique<Controllers>()) {}

App::~App() {
    // Its thread posts to this object: it ends before anything here goes.
    upsetJob_.reset();
    // A running update is not waited for, but it must let go of the library before it closes.
    controllers_->updater.reset();
    if (shell_) shell_->FormDestroy();
    library_.connectionend();
    controllers_.reset();
    ui::setBoxOwner(nullptr);
    for (QWidget* w : owned_) delete w;
    delete mainform_;
}

std::function<void()>& App::quitHook() { return shell_->quitHook; }

ui::Bookshelf* App::bookshelf() const { return controllers_->bookshelf.get(); }
ui::ChapterList* App::chapterlist() const { return controllers_->chapterlist.get(); }
ui::Updater* App::updater() const { return controllers_->updater.get(); }

QWidget* App::form(const QString& className) const {
    for (const QPointer<QWidget>& w : forms_)
        if (w && w->objectName() == className) return w;
    return nullptr;
}

void App::addForm(QWidget* form) {
    forms_.emplace_back(form);
    if (form != mainform_) shell_->addForm(form);
}

void App::start() {
    mainform_ = new ui::Tmainform(options_.webBrowser);
    ui::setBoxOwner(mainform_);
    shell_ = std::make_unique<ui::Shell>(settings_, *mainform_);
    forms_.emplace_back(mainform_);
    connect(mainform_->txtadvtime(), &QTimer::timeout, this, &App::txtadvtimeTimer);
    wireTabs();
    shell_->FormCreate();
    createForms();
    mainform_->txtadvtime()->start();
}

void App::createForms() {
    auto placeholder = [this](const char* cls, const char* caption) {
        auto* w = new PlaceholderForm(QString::fromUtf8(cls), QString::fromUtf8(caption));
        owned_.push_back(w);
        addForm(w);
        return w;
    };
#ifdef LUMO_HAVE_LIBRARY_UI
    auto& c = *controllers_;
    c.bookshelf = std::make_unique<ui::Bookshelf>(library_, settings_, mainform_);
    c.chapterlist = std::make_unique<ui::ChapterList>(library_, settings_, mainform_);
    c.bookshelf->startUpdate = [this](int bookid) {
        if (updateNovel) updateNovel(bookid);
    };
    c.bookshelf->updateRunning = [] { return false; };
    c.bookshelf->currentNovelId = [this] { return controllers_->chapterlist->currentNovel(); };
    c.chapterlist->redrawbookx = [this](int bookid) {
        controllers_->bookshelf->redrawbookx(bookid);
    };
    c.chapterlist->updateRunning = [] { return false; };
#ifdef LUMO_HAVE_READING_UI
    // The reader view brings its own "阅读小说", so the stand-in below is not made.
    c.tabs = std::make_unique<ui::ViewTabs>(mainform_);
    c.reader = std::make_unique<ui::ReaderView>(library_, mainform_, *c.bookshelf, *c.chapterlist,
                                                *c.tabs);
    c.bookmarks = std::make_unique<ui::BookmarkMenu>(mainform_, *c.chapterlist);
    c.conversion = std::make_unique<ui::TextConversion>(mainform_, *c.chapterlist);
    c.ebook =
        std::make_unique<ui::EbookExport>(library_, mainform_, *c.bookshelf, *c.reader, *c.tabs);
    connect(c.reader.get(), &ui::ReaderView::novelOpened, this,
            [this] { controllers_->bookmarks->drawshuqian(); });
    c.bookshelf->delbcheckvm = [this](int bookid) { controllers_->reader->delbcheckvm(bookid); };
    c.bookshelf->viewState = [this] { return controllers_->tabs->viewState(); };
    c.chapterlist->viewState = [this] { return controllers_->tabs->viewState(); };
    c.chapterlist->zjview = [this] { controllers_->reader->zjview(); };
    c.chapterlist->redrawView = [this] { controllers_->reader->redrawView(); };
    c.chapterlist->zjviewt = [this](const QString& word) { controllers_->reader->zjviewt(word); };
    c.conversion->zjview = [this] { controllers_->reader->zjview(); };
#endif
    // "阅读小说" (the tree's double click) shows the chapter list until the reader view comes.
    QAction* read = mainform_->findChild<QAction*>(QStringLiteral("N19"));
    if (!read) {
        read = new QAction(QStringLiteral("阅读小说"), mainform_->bookmenu());
        read->setObjectName(QStringLiteral("N19"));
        mainform_->bookmenu()->insertAction(mainform_->bookmenu()->actions().value(0), read);
        connect(read, &QAction::triggered, this, [this] {
            if (auto* node = ui::tpitem(mainform_->booktree()->currentItem());
                node && node->isNovel())
                openNovel(node->id);
        });
    }
    connect(mainform_->booktree(), &QTreeWidget::itemDoubleClicked, this, [this] {
        if (auto* read = mainform_->findChild<QAction*>(QStringLiteral("N19"))) read->trigger();
    });
#ifdef LUMO_HAVE_UPDATING_UI
    // Takes over the update hooks of the bookshelf and the chapter list.
    c.updater = std::make_unique<ui::Updater>(library_, *c.bookshelf, *c.chapterlist, mainform_);
#endif
    addForm(c.bookshelf->sbform());
#else
    placeholder("Tsbform", "新增小说");
#endif
    placeholder("Tbssform", "搜索配置");
    placeholder("Tloginform", "用户登录");
#ifdef LUMO_HAVE_LIBRARY_UI
    addForm(c.bookshelf->btform());
#else
    placeholder("Tbtform", "小说分类");
#endif
    placeholder("Tsetform", "选项配置");
    shell_->setCaptionForm(placeholder("Tcapform", ""));
#ifdef LUMO_HAVE_READING_UI
    auto* viewmode = new ui::Tviewmodeform(options_.webBrowser);
    owned_.push_back(viewmode);
    addForm(viewmode);
    // "阅读模板" of the "配置" drop-down (N23) clicks N35 through the shell: connecting it here
    // as well would show the dialog a second time once the first closed.
    if (QAction* a = mainform_->findChild<QAction*>(QStringLiteral("N35")))
        connect(a, &QAction::triggered, viewmode, &ui::Tviewmodeform::N35Click);
#else
    placeholder("Tviewmodeform", "阅读模板");
#endif
#ifdef LUMO_HAVE_LIBRARY_UI
    addForm(c.chapterlist->zjform());
#else
    placeholder("Tzjform", "编辑章节");
#endif
    owned_.push_back(shell_->createAboutform());
    forms_.emplace_back(shell_->aboutform());
    placeholder("Tshapform", "");
    placeholder("Tskinform", "皮肤管理");
    placeholder("Twebstack", "我的网络书架");
#ifdef LUMO_HAVE_LIBRARY_UI
    addForm(c.chapterlist->zjsxform());
#else
    placeholder("Tzjsxform", "章节属性");
#endif
    owned_.push_back(shell_->createCloseform());
    forms_.emplace_back(shell_->closeform());
    for (QWidget* box : {static_cast<QWidget*>(ui::Tqrform::instance()),
                         static_cast<QWidget*>(ui::Ttsform::instance())}) {
        owned_.push_back(box);
        addForm(box);
    }
}

void App::wireTabs() {
    // Page switching in its simplest form until the portal pages come: the bookshelf tab shows
    // the tree, the reading tab the chapter list.
    auto show = [this](const char* tab, QWidget* pane) {
        connect(mainform_->button(QString::fromUtf8(tab)), &QToolButton::clicked, this,
                [this, pane] { mainform_->leftPane()->setCurrentWidget(pane); });
    };
    show("topbp1", mainform_->booktree());
    show("topbp2", mainform_->toptree());
    show("topbp3", mainform_->newdlv());
    show("topbp4", mainform_->mululv());
}

void App::openNovel(int bookid) {
#ifdef LUMO_HAVE_READING_UI
    controllers_->reader->viewbook(bookid);
    return;
#endif
#ifdef LUMO_HAVE_LIBRARY_UI
    controllers_->chapterlist->setCurrentNovel(bookid);
    controllers_->chapterlist->drawmulu(0);
    QToolButton* tab = mainform_->button(QStringLiteral("topbp4"));
    tab->show();
    tab->setChecked(true);
    mainform_->leftPane()->setCurrentWidget(mainform_->mululv());
#else
    (void)bookid;
#endif
}

void App::txtadvtimeTimer() {
    QTimer* timer = mainform_->txtadvtime();
    if (timer->interval() == 100) {
        // Set first, so a box shown below can never let the start-up run twice.
        timer->setInterval(60000);
        if (!library_.connectioncreat()) ui::tsxx(QStringLiteral("连接数据库失败!"), mainform_);
#ifdef LUMO_HAVE_LIBRARY_UI
        controllers_->bookshelf->drawbookpanel();
#endif
        loadSiteRules();
        if (settings_.get(set::autodbook) == "1")
            mainform_->button(QStringLiteral("downallb"))->click();
        upset();
    }
}

void App::upset() {
    if (upsetJob_) return;  // one refresh at a time
    UpsetContext context;
    context.serviceUrl = serviceUrl_;
    context.versionid = settings_.get(set::versionid);
    context.setvid = settings_.get(set::setvid);
    // The job's thread only posts; this object outlives it (see the destructor).
    upsetJob_ = std::make_unique<UpsetJob>(context, [this](std::optional<RuleRefresh> refresh) {
        QMetaObject::invokeMethod(
            this,
            [this, refresh = std::move(refresh)] {
                upsetJob_.reset();
                UpsetContext install;
                install.storeSetvid = [this](const std::string& version) {
                    settings_.put(set::setvid, version);
                    settings_.writesetx(set::setvid);
                };
                install.markSearchReload = [this] {
                    if (markSearchReload) markSearchReload();
                };
                emit upsetFinished(refresh && installRuleRefresh(*refresh, install));
            },
            Qt::QueuedConnection);
    });
}

}  // namespace lumo
