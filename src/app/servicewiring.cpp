/*
 * Makes the service controller from the main window's title, top tree, new-download list, notice
 * label and notice timer. It then binds each of the controller's commands to a main-menu action, a
 * new bookshelf command or a toolbar button. It ties the portal to the view tabs and the reader's
 * urlactdo signal, and lets the portal word the main browser's failed loads. As the controller's
 * ServiceHost, it answers by forwarding to the parts held in Parts, which are references and must
 * outlive it.
 */
#include "app/servicewiring.h"

#include <QAction>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include "library/ui/bookshelf.h"
#include "library/ui/chapterlist.h"
#include "library/ui/tpitem.h"
#include "reading/ui/embeddedwb.h"
#include "reading/ui/readerview.h"
#include "service/ui/portalcontrol.h"
#include "service/ui/servicecontrol.h"
#include "shell/ui/shell.h"
#include "shell/ui/tmainform.h"
#include "shell/ui/viewtabs.h"
#include "updating/tthreaddown.h"
#include "updating/ui/updatecontrol.h"

namespace lumo {

ServiceWiring::ServiceWiring(const Parts& parts) : parts_(parts) {
    ui::Tmainform& form = parts_.mainform;
    ui::ServiceWidgets widgets;
    widgets.titlel = form.titlel();
    widgets.toptree = form.toptree();
    widgets.newdlv = form.newdlv();
    // Looked up by object name, so it is null when the main window has no child of that name.
    widgets.txtadvlab = form.findChild<QLabel*>(QStringLiteral("txtadvlab"));
    widgets.txtadvtime = form.txtadvtime();
    // The wiring passes itself as the host, so the controller calls back into the ServiceHost
    // methods below.
    control_ = std::make_unique<ui::ServiceControl>(parts_.settings, parts_.library, *this, widgets,
                                                    parts_.serviceUrl, parts_.publisherKey);
    // Needs control_, so it runs only after the controller is made.
    bindCommands();

    ui::PortalControl& portal = control_->portal();
    // Each tab change reaches the portal as the tab's index.
    connect(&parts_.tabs, &ui::ViewTabs::viewChanged, &portal,
            [&portal](int tab) { portal.tabShown(tab); });
    connect(&parts_.reader, &ui::ReaderView::urlactdo, &portal, &ui::PortalControl::urlactdo);
    // After the program's own start-up tick (connected first), every tick turns the notices.
    connect(form.txtadvtime(), &QTimer::timeout, control_.get(), [this] { control_->txtadv(); });
    // The portal shares the main browser: its failed loads say that the service is down.
    if (ui::EmbeddedWB* web = parts_.reader.webem()) {
        // Guarded, so a failed load after the portal is gone gives an empty string rather than
        // calling a destroyed object.
        QPointer<ui::PortalControl> p(&portal);
        web->setFailureWords([p](const QUrl& url, const QString&) {
            return p ? p->failedLoadWords(url) : QString();
        });
    }
    // The window opens on the bookshelf, whose right pane is the portal page.
    portal.tabShown(1);
}

ServiceWiring::~ServiceWiring() = default;

void ServiceWiring::bindCommands() {
    using Place = ui::ServiceControl::Place;
    // Each command names its place: the switch picks a main-menu action by name, a bookshelf
    // command added now with its caption, or a toolbar button by name.
    for (const ui::ServiceControl::Command& c : ui::ServiceControl::commands()) {
        const QString name = QString::fromUtf8(c.name);
        switch (c.place) {
            case Place::MainMenu:
                control_->bind(parts_.mainform.action(name));
                break;
            case Place::BookMenu:
                control_->bind(parts_.bookshelf.addCommand(c.name, QString::fromUtf8(c.caption)));
                break;
            case Place::Toolbar:
                control_->bind(parts_.mainform.button(name));
                break;
        }
    }
}

const service::ServiceFrame& ServiceWiring::frame() const { return control_->frame(); }
service::Account ServiceWiring::account() const { return control_->account(); }
bool ServiceWiring::checklogin() { return control_->checklogin(); }
void ServiceWiring::showLogin() { control_->N31Click(); }

QWidget* ServiceWiring::mainWindow() { return &parts_.mainform; }

int ServiceWiring::selectedNovel() {
    // Only a novel node counts; a folder, another item type or no selection gives 0.
    auto* node = dynamic_cast<ui::TPItem*>(parts_.bookshelf.selectedNode());
    return node && node->isNovel() ? node->id : 0;
}

int ServiceWiring::readingNovel() { return parts_.reader.currentBookid(); }

void ServiceWiring::novelsAdded(const service::AddResult& result) {
    // The shelf is redrawn even when nothing was added, and before the node lookup below, so new
    // novels have nodes to select.
    parts_.bookshelf.drawbookpanel();
    if (result.added.empty()) return;
    // As for a novel added by hand: the first one is selected and its chapters fetched.
    const int first = result.added.front().bookid;
    if (ui::TPItem* node = parts_.bookshelf.getbn(first)) {
        if (QTreeWidget* tree = parts_.bookshelf.booktree()) tree->setCurrentItem(node);
    }
    // A running update is left alone, and the first novel's list is then not fetched now.
    if (!parts_.updates.updateRunning())
        parts_.updates.startdown(first, TThreadDown::kListAndBlank);
}

void ServiceWiring::newbook(const service::AddBookCommand& c) {
    parts_.bookshelf.newbook(c.bookname, c.authorname, c.booktype, c.bookurl, c.yange);
}

int ServiceWiring::viewState() { return parts_.tabs.viewState(); }

void ServiceWiring::refreshChapterList() { parts_.chapterlist.redrawKeepingSelection(); }

void ServiceWiring::navigate(const QString& url) {
    if (ui::EmbeddedWB* web = parts_.reader.webem()) web->Navigate(url);
}

void ServiceWiring::openUrl(const QString& url) {
    // The shell's seam, when a test has set one, sees every address the program opens.
    if (parts_.shell.openUrl)
        parts_.shell.openUrl(url);
    else
        ui::ServiceHost::openUrl(url);
}

// The same seam as openUrl: the shell's startProgram, when set, decides and reports success.
bool ServiceWiring::startProgram(const QString& path) {
    if (parts_.shell.startProgram) return parts_.shell.startProgram(path);
    return ui::ServiceHost::startProgram(path);
}

void ServiceWiring::quit() { parts_.shell.quit(); }

}  // namespace lumo
