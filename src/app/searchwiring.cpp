/*
 * Builds the search settings dialog and the search controller for the add-novel dialog, points the
 * dialog at the service, and opens it modally from menu item N29. connectSearchAccount later hands
 * the dialog the service client's account through guarded callbacks.
 */
#include "app/searchwiring.h"

#include <QAction>
#include <QPointer>

#include "base/ui/modalseam.h"
#include "library/ui/bookshelf.h"
#include "library/ui/tsbform.h"
#include "search/searchsites.h"
#include "search/ui/addnovelview.h"
#include "search/ui/searchcontrol.h"
#include "search/ui/tbssform.h"
#include "service/ui/servicecontrol.h"
#include "shell/ui/tmainform.h"

namespace lumo {

SearchWiring::SearchWiring(const Settings& settings, ui::Bookshelf& bookshelf,
                           ui::Tmainform& mainform, const std::string& serviceUrl)
    : bssform_(std::make_unique<ui::Tbssform>(&mainform)),
      control_(std::make_unique<ui::SearchControl>(ui::AddNovelView::find(bookshelf.sbform()),
                                                   settings)) {
    // connectSearchAccount overwrites this frame with the service controller's own.
    bssform_->frame = service::ServiceFrame(serviceUrl);
    control_->setConfigDialog(bssform_.get());
    // "搜索配置" of the setmenu (N3) clicks N29 through the shell.
    if (QAction* a = mainform.action(QStringLiteral("N29")))
        QObject::connect(a, &QAction::triggered, bssform_.get(),
                         [form = bssform_.get()] { ui::ModalSeam::exec(*form); });
}

SearchWiring::~SearchWiring() = default;

void SearchWiring::markReload() { search::reloadMark() = true; }

void connectSearchAccount(ui::Tbssform& form, ui::ServiceControl& service) {
    // A QPointer, so once the service control is destroyed each callback falls back: checklogin
    // gives false, account gives an empty Account, and showLogin does nothing.
    QPointer<ui::ServiceControl> s = &service;
    form.frame = service.frame();
    form.checklogin = [s] { return s && s->checklogin(); };
    form.account = [s] { return s ? s->account() : service::Account{}; };
    form.showLogin = [s] {
        if (s) s->N31Click();
    };
}

}  // namespace lumo
