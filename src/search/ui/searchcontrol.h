#pragma once
// The search half of the add-novel dialog: "搜索" / "停止" (sbb), the result list srlv, the
// two status panels and the double click that fills the novel's fields. The search runs in
// the core (NovelSearch); its reports reach this object's thread through queued calls, and a
// report of a search that is no longer the current one is dropped.
// The dialog's controls must outlive the controller or go with it (the dialog may own it).
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "search/novelsearch.h"
#include "search/searchworker.h"
#include "search/ui/addnovelview.h"

class QLabel;

namespace lumo {
class Settings;
}

namespace lumo::ui {

class Tbssform;

class SearchControl : public QObject {
    Q_OBJECT
  public:
    // Takes over the search controls of the view (view.complete() should hold; missing
    // controls are left alone). sscount and ssout are read from settings at each search.
    SearchControl(const AddNovelView& view, const Settings& settings, QObject* parent = nullptr);
    // Stops a running search; nothing it reports reaches the dialog after that.
    ~SearchControl() override;

    // "搜索配置" shows this dialog modally (nothing while none is set).
    void setConfigDialog(Tbssform* dialog);
    // Adjusts the options of each search after the settings are read (tests shorten the
    // driver's cycle with it).
    std::function<void(search::SearchOptions&)> tuneOptions;
    // Where the enabled sites come from (default: db/searchset.dat and block 0 of the rule file).
    search::NovelSearch& core() { return search_; }

    void sbbClick();        // "搜索" / "停止"
    void srlvDblClick();    // a double click on a result
    void FormClose();       // the dialog closes
    void RzBitBtn2Click();  // "搜索配置"

    bool running() const { return current_ != 0; }
    // Panel 0 (progress) and panel 1 (result count) of the status bar.
    QLabel* panel(int index) const { return index == 0 ? panel0_ : panel1_; }

  signals:
    // The current search has ended ("搜索结束！" shown), by itself or by a stop.
    void searchEnded();

  private:
    class Sink;
    void stopSearch();
    void onRow(std::uint64_t id, const search::SearchResult& row);
    void onSiteDone(std::uint64_t id, const std::string& siteGbk);
    void onEnded(std::uint64_t id);
    void showEnded();

    AddNovelView view_;
    const Settings& settings_;
    std::shared_ptr<Sink> sink_;
    search::NovelSearch search_;
    QPointer<Tbssform> config_;
    QLabel* panel0_ = nullptr;
    QLabel* panel1_ = nullptr;
    // The search whose reports are shown; 0 while none runs.
    std::uint64_t current_ = 0;
    std::uint64_t lastId_ = 0;
};

}  // namespace lumo::ui
