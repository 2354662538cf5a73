#pragma once
// The novel search in the reader: the search settings dialog "搜索配置" (Tbssform) behind the
// menu item N29 (and so N3), and the search half of the bookshelf's add-novel dialog, whose
// "搜索配置" button opens the same dialog.
#include <memory>
#include <string>

namespace lumo {
class Settings;
}

namespace lumo::ui {
class Bookshelf;
class SearchControl;
class ServiceControl;
class Tbssform;
class Tmainform;
}  // namespace lumo::ui

namespace lumo {

class SearchWiring {
  public:
    // The dialog lives on the main window; its uploads and downloads go to serviceUrl.
    SearchWiring(const Settings& settings, ui::Bookshelf& bookshelf, ui::Tmainform& mainform,
                 const std::string& serviceUrl);
    // Stops a running search before the dialogs go.
    ~SearchWiring();

    ui::Tbssform* bssform() const { return bssform_.get(); }
    ui::SearchControl* control() const { return control_.get(); }

    // A new site rule file is in use: the next search rebuilds its list of sites.
    static void markReload();

  private:
    std::unique_ptr<ui::Tbssform> bssform_;
    // After the dialog, so it goes first.
    std::unique_ptr<ui::SearchControl> control_;
};

// Gives the search settings dialog the account of the service client: checklogin before an
// upload or download, the account those carry, the login dialog after the service rejected
// it, and the service they go to.
void connectSearchAccount(ui::Tbssform& form, ui::ServiceControl& service);

}  // namespace lumo
