/*
 * Builds the reader's main window and its controllers, wires their signals, and tears them down in
 * a fixed order. start creates the shell, skins and main window, then createForms builds the
 * controllers so that each one exists before those that take it as an argument. The main window's
 * timer then drives the one-time start-up: opening the library, drawing the shelf, loading site
 * rules and launching upset. upset refreshes rules on a job thread whose result is posted back to
 * this object's thread. Forms are tracked in forms_, and widgets without another owner are kept in
 * owned_ for the destructor to delete.
 */
#include "app/app.h"

#include <QAction>
#include <QMenu>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include "app/searchwiring.h"
#include "app/servicewiring.h"
#include "app/setformwiring.h"
#include "app/skinwiring.h"
#include "app/voicewiring.h"
#include "appearance/ui/tshapform.h"
#include "appearance/ui/tskinform.h"
#include "base/files.h"
#include "base/paths.h"
#include "library/ui/bookshelf.h"
#include "library/ui/chapterlist.h"
#include "library/ui/tbtform.h"
#include "library/ui/tsbform.h"
#include "library/ui/tzjform.h"
#include "library/ui/tzjsxform.h"
#include "reading/ui/bookmarkmenu.h"
#include "reading/ui/ebookexport.h"
#include "reading/ui/readerview.h"
#include "reading/ui/textconversion.h"
#include "reading/ui/tviewmodeform.h"
#include "rules/rulefile.h"
#include "rules/upsetjob.h"
#include "search/ui/tbssform.h"
#include "service/serviceframe.h"
#include "service/ui/servicecontrol.h"
#include "shell/ui/boxes.h"
#include "shell/ui/shell.h"
#include "shell/ui/taboutform.h"
#include "shell/ui/tcloseform.h"
#include "shell/ui/tmainform.h"
#include "shell/ui/tqrform.h"
#include "shell/ui/tsetform.h"
#include "shell/ui/ttsform.h"
#include "shell/ui/viewtabs.h"
#include "updating/ui/updatecontrol.h"
#include "voice/ui/tcapform.h"

namespace lumo {

// When controllers_ is reset, the members still set are destroyed in reverse declaration order.
// bookshelf and chapterlist therefore go last, after every controller that holds references to
// them.
struct App::Controllers {
    std::unique_ptr<ui::Bookshelf> bookshelf;
    std::unique_ptr<ui::ChapterList> chapterlist;
    // They use the two above, so they go before them.
    std::unique_ptr<ui::ViewTabs> tabs;
    std::unique_ptr<ui::ReaderView> reader;
    std::unique_ptr<ui::BookmarkMenu> bookmarks;
    std::unique_ptr<ui::TextConversion> conversion;
    std::unique_ptr<ui::EbookExport> ebook;
    std::unique_ptr<VoiceWiring> voice;
    // Goes first: it tells the controllers above when an update runs.
    std::unique_ptr<ui::UpdateControl> updateControl;
    std::unique_ptr<ServiceWiring> service;
    // The search settings dialog and the search on the add-novel dialog.
    std::unique_ptr<SearchWiring> search;
};

// An empty service URL option falls back to the build's LUMOPAGE_SERVICE_URL.
App::App(AppOptions options)
    : options_(options),
      serviceUrl_(options_.serviceUrl.empty() ? std::string(LUMOPAGE_SERVICE_URL)
                                              : options_.serviceUrl),
      controllers_(std::make_unique<Controllers>()) {}

App::~App() {
    // Its thread posts to this object: it ends before anything here goes.
    upsetJob_.reset();
    // The service's jobs report to windows that go below.
    controllers_->service.reset();
    // A running update is not waited for, but it must let go of the library before it closes.
    controllers_->updateControl.reset();
    // shell_ exists only once start ran, so an App that never started skips this.
    if (shell_) shell_->FormDestroy();
    library_.connectionend();
    controllers_.reset();
    // Its elements and bands live on the main window.
    skins_.reset();
    // The box owner is cleared before the main window it points to is deleted below.
    ui::setBoxOwner(nullptr);
    // Owned dialogs go before the main window.
    for (QWidget* w : owned_) delete w;
    delete mainform_;
}

// Dereferences shell_, so it is valid only after start.
std::function<void()>& App::quitHook() { return shell_->quitHook; }

ui::Bookshelf* App::bookshelf() const { return controllers_->bookshelf.get(); }
ui::ChapterList* App::chapterlist() const { return controllers_->chapterlist.get(); }
ui::UpdateControl* App::updateControl() const { return controllers_->updateControl.get(); }
VoiceWiring* App::voice() const { return controllers_->voice.get(); }
ServiceWiring* App::service() const { return controllers_->service.get(); }

QWidget* App::form(const QString& className) const {
    // QPointer turns deleted widgets into nulls, which are skipped. The first form whose object
    // name matches wins, and the result is null when none matches.
    for (const QPointer<QWidget>& w : forms_)
        if (w && w->objectName() == className) return w;
    return nullptr;
}

void App::addForm(QWidget* form) {
    forms_.emplace_back(form);
    // The main window is recorded but never handed to the shell as one of its forms.
    if (form != mainform_) shell_->addForm(form);
}

void App::start() {
    // Temporary files of writes that a killed process left behind (settings, rule and search
    // files, skins, templates, the updater); the novel folders are swept when they update.
    for (const char* folder : {"", "config", "db", "skins", "book"})
        removeStaleTemps(programPath(folder));
    mainform_ = new ui::Tmainform(options_.webBrowser);
    // Set before the shell and skins are built, so boxes shown from then on have the main window
    // as owner.
    ui::setBoxOwner(mainform_);
    shell_ = std::make_unique<ui::Shell>(settings_, *mainform_);
    skins_ = std::make_unique<SkinWiring>(settings_, *mainform_, serviceUrl_);
    shell_->setWindowSkin(skins_.get());
    forms_.emplace_back(mainform_);
    // The timer is connected here but started only at the end of start, after every form exists,
    // so its first tick sees the complete set of controllers.
    connect(mainform_->txtadvtime(), &QTimer::timeout, this, &App::txtadvtimeTimer);
    shell_->FormCreate();
    createForms();
    mainform_->txtadvtime()->start();
}

void App::createForms() {
    auto& c = *controllers_;
    c.bookshelf = std::make_unique<ui::Bookshelf>(library_, settings_, mainform_);
    c.chapterlist = std::make_unique<ui::ChapterList>(library_, settings_, mainform_);
    c.tabs = std::make_unique<ui::ViewTabs>(mainform_);
    // The lambda looks up bookshelf when it runs rather than capturing the pointer.
    connect(c.chapterlist.get(), &ui::ChapterList::unreadChanged, c.bookshelf.get(),
            [this](int bookid) { controllers_->bookshelf->redrawbookx(bookid); });
    c.chapterlist->setViewTabs(c.tabs.get());
    c.reader = std::make_unique<ui::ReaderView>(library_, mainform_, *c.bookshelf, *c.chapterlist,
                                                *c.tabs);
    c.bookmarks = std::make_unique<ui::BookmarkMenu>(mainform_, *c.chapterlist);
    c.conversion = std::make_unique<ui::TextConversion>(mainform_, *c.chapterlist);
    c.ebook =
        std::make_unique<ui::EbookExport>(library_, mainform_, *c.bookshelf, *c.reader, *c.tabs);
    connect(c.reader.get(), &ui::ReaderView::novelOpened, this,
            [this] { controllers_->bookmarks->drawshuqian(); });
    // Called after reader exists, once the tabs and chapter list it receives are built.
    c.bookshelf->setReadingState(c.tabs.get(), c.chapterlist.get());
    connect(c.conversion.get(), &ui::TextConversion::converted, c.reader.get(),
            &ui::ReaderView::zjview);
    c.updateControl =
        std::make_unique<ui::UpdateControl>(library_, *c.bookshelf, *c.chapterlist, mainform_);
    connect(c.updateControl.get(), &ui::UpdateControl::shownChapterFetched, c.reader.get(),
            &ui::ReaderView::redrawView);
    // Before the search settings, which send the account through it.
    c.service = std::make_unique<ServiceWiring>(
        ServiceWiring::Parts{settings_, library_, *mainform_, *shell_, *c.bookshelf, *c.chapterlist,
                             *c.tabs, *c.reader, *c.updateControl, serviceUrl_, publisherKey()});
    connect(this, &App::upsetFinished, &c.service->control(),
            [this] { controllers_->service->control().startupChecks(); });
    addForm(c.bookshelf->sbform());
    c.search = std::make_unique<SearchWiring>(settings_, *c.bookshelf, *mainform_, serviceUrl_);
    addForm(c.search->bssform());
    // searchReloadNeeded is emitted from upset's install step when new rules change search.
    connect(this, &App::searchReloadNeeded, this, &SearchWiring::markReload);
    connectSearchAccount(*c.search->bssform(), c.service->control());
    addForm(c.service->control().loginform());
    addForm(c.bookshelf->btform());
    auto* setform = createSetform(settings_, *mainform_, *shell_);
    // The settings form goes into owned_ and is deleted by the destructor.
    owned_.push_back(setform);
    addForm(setform);
    c.voice = std::make_unique<VoiceWiring>(library_, settings_, *mainform_, *c.bookshelf,
                                            *c.chapterlist, *c.reader, voiceSpeaker_);
    addForm(c.voice->capform());
    shell_->setCaptionForm(c.voice->capform());
    connect(setform, &ui::Tsetform::setcaption, c.voice.get(), &VoiceWiring::setcaption);
    connect(c.voice.get(), &VoiceWiring::settingsRequested, setform,
            [setform](int page) { setform->showset(page); });
    auto* viewmode = new ui::Tviewmodeform(options_.webBrowser);
    owned_.push_back(viewmode);
    addForm(viewmode);
    // "阅读模板" of the "配置" drop-down (N23) clicks N35 through the shell: connecting it here
    // as well would show the dialog a second time once the first closed.
    if (QAction* a = mainform_->action(QStringLiteral("N35")))
        connect(a, &QAction::triggered, viewmode, &ui::Tviewmodeform::N35Click);
    addForm(c.chapterlist->zjform());
    owned_.push_back(shell_->createAboutform());
    // Added to forms_ directly, so shell_->addForm is not called for the about form; the close
    // form below is handled the same way.
    forms_.emplace_back(shell_->aboutform());
    addForm(skins_->createShapform());
    addForm(skins_->createSkinform());
    addForm(c.service->control().webstack());
    addForm(c.chapterlist->zjsxform());
    owned_.push_back(shell_->createCloseform());
    forms_.emplace_back(shell_->closeform());
    for (QWidget* box : {static_cast<QWidget*>(ui::Tqrform::instance()),
                         static_cast<QWidget*>(ui::Ttsform::instance())}) {
        // The shared box instances are put into owned_, so the destructor deletes them.
        owned_.push_back(box);
        addForm(box);
    }
}

std::string App::publisherKey() const {
    // A key given in the options replaces the one built into the program.
    return options_.publisherKey.value_or(service::builtPublisherKey());
}

void App::openNovel(int bookid) { controllers_->reader->viewbook(bookid); }

void App::txtadvtimeTimer() {
    QTimer* timer = mainform_->txtadvtime();
    // An interval of 100 marks the first tick. Every later tick finds 60000 and does nothing in
    // this slot.
    if (timer->interval() == 100) {
        // Set first, so a box shown below can never let the start-up run twice.
        timer->setInterval(60000);
        if (!library_.connectioncreat()) ui::tsxx(QStringLiteral("连接数据库失败!"), mainform_);
        controllers_->bookshelf->drawbookpanel();
        loadSiteRules();
        // Only the exact setting "1" starts downloading all books, by clicking the same button a
        // user would.
        if (settings_.get(set::autodbook) == "1")
            mainform_->button(QStringLiteral("downallb"))->click();
        upset();
    }
}

void App::upset() {
    // While a job exists, further calls return at once. The job is cleared only when its result
    // reaches this object's thread.
    if (upsetJob_) return;  // one refresh at a time
    UpsetContext context;
    context.serviceUrl = serviceUrl_;
    context.versionid = settings_.get(set::versionid);
    context.setvid = settings_.get(set::setvid);
    context.publisherKey = publisherKey();
    // The job's thread only posts; this object outlives it (see the destructor).
    upsetJob_ = std::make_unique<UpsetJob>(context, [this](std::optional<RuleRefresh> refresh) {
        // The job's callback runs on its own thread. The queued call moves the rest onto this
        // object's thread, where upsetJob_ and settings may be touched.
        QMetaObject::invokeMethod(
            this,
            [this, refresh = std::move(refresh)] {
                upsetJob_.reset();
                UpsetContext install;
                // A newly installed rule version is stored and written to the settings file
                // straight away.
                install.storeSetvid = [this](const std::string& version) {
                    settings_.put(set::setvid, version);
                    settings_.writesetx(set::setvid);
                };
                install.markSearchReload = [this] { emit searchReloadNeeded(); };
                // upsetFinished carries true only when a refresh arrived and installed. The
                // service's start-up checks run on either value.
                emit upsetFinished(refresh && installRuleRefresh(*refresh, install));
            },
            Qt::QueuedConnection);
    });
}

}  // namespace lumo
