#include "search/ui/searchcontrol.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QStatusBar>
#include <QTreeWidget>
#include <atomic>
#include <utility>

#include "rules/ruleeval.h"
#include "search/searchtexts.h"
#include "search/searchthread.h"
#include "search/ui/tbssform.h"
#include "search/ui/uihelpers.h"
#include "shell/settings.h"
#include "shell/ui/plaintext.h"

namespace lumo::ui {

namespace {

QString u8(const char* text) { return QString::fromUtf8(text); }

const QString kSearch = QStringLiteral("搜索");
const QString kStop = QStringLiteral("停止");

}  // namespace

// Hands the search's reports to the controller's thread, each tagged with the search it came
// from. The id is changed only between a stop (after which the stopped search reports
// nothing) and the next start, so a report never carries the id of a later search.
class SearchControl::Sink : public search::SearchSink {
  public:
    explicit Sink(SearchControl* control) : control_(control) {}
    std::atomic<std::uint64_t> id{0};

    void searchRow(const search::SearchResult& row, int) override {
        SearchControl* c = control_;
        const std::uint64_t i = id;
        QMetaObject::invokeMethod(
            c, [c, i, row] { c->onRow(i, row); }, Qt::QueuedConnection);
    }
    void searchSiteDone(const std::string& siteGbk, int) override {
        SearchControl* c = control_;
        const std::uint64_t i = id;
        QMetaObject::invokeMethod(
            c, [c, i, siteGbk] { c->onSiteDone(i, siteGbk); }, Qt::QueuedConnection);
    }
    void searchEnded() override {
        SearchControl* c = control_;
        const std::uint64_t i = id;
        QMetaObject::invokeMethod(
            c, [c, i] { c->onEnded(i); }, Qt::QueuedConnection);
    }

  private:
    SearchControl* control_;
};

SearchControl::SearchControl(const AddNovelView& view, const Settings& settings, QObject* parent)
    : QObject(parent),
      view_(view),
      settings_(settings),
      sink_(std::make_shared<Sink>(this)),
      search_(sink_) {
    if (QStatusBar* bar = view_.statusBar) {
        // Panel 0 is 500 pixels wide; panel 1 takes the rest, its text to the right.
        panel0_ = new QLabel(bar);
        panel0_->setObjectName("StatusBar1Panel0");
        panel0_->setFixedWidth(500);
        panel1_ = new QLabel(bar);
        panel1_->setObjectName("StatusBar1Panel1");
        panel1_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Site names come from the rule file: shown as they are.
        makePlainLabel(panel0_);
        makePlainLabel(panel1_);
        bar->addWidget(panel0_);
        bar->addWidget(panel1_, 1);
    }
    if (view_.sbb) {
        view_.sbb->setText(kSearch);
        connect(view_.sbb, &QAbstractButton::clicked, this, [this] { sbbClick(); });
    }
    if (view_.srlv)
        connect(view_.srlv, &QTreeWidget::itemDoubleClicked, this, [this] { srlvDblClick(); });
    if (view_.zhunqs)
        // Workers read the box at every match, so a tick after the start still counts.
        connect(view_.zhunqs, &QCheckBox::toggled, this,
                [this](bool exact) { search_.setExact(exact); });
    if (view_.searchConfig)
        connect(view_.searchConfig, &QAbstractButton::clicked, this, [this] { RzBitBtn2Click(); });
    if (view_.dialog) connect(view_.dialog, &QDialog::finished, this, [this] { FormClose(); });
}

SearchControl::~SearchControl() {
    current_ = 0;
    search_.stop();
}

void SearchControl::sbbClick() {
    if (!view_.sbb) return;
    // "停止" works whatever the fields hold now.
    if (view_.sbb->text() == kStop) {
        view_.sbb->setEnabled(false);
        stopSearch();
        view_.sbb->setEnabled(true);
        return;
    }
    const bool byAuthor = view_.sbt && view_.sbt->currentIndex() == 1;
    QLineEdit* field = byAuthor ? view_.authorn : view_.bookn;
    if (!field) return;
    // The text as typed: only the emptiness test trims it.
    const std::string text = toGbk(field->text());
    if (trimBlanks(text).empty()) return;
    view_.sbb->setEnabled(false);
    if (panel1_) panel1_->clear();
    view_.sbb->setText(kStop);
    if (view_.srlv) view_.srlv->clear();
    // A search that ended by itself may still have reports queued: they carry its id.
    search_.stop();
    current_ = ++lastId_;
    sink_->id = current_;
    search::SearchOptions options =
        search::optionsFromSettings(settings_.get(set::sscount), settings_.get(set::ssout));
    if (tuneOptions) tuneOptions(options);
    search_.setOptions(options);
    if (panel0_) panel0_->setText(u8(search::text::kStarting));
    if (panel1_) panel1_->clear();
    search_.start(text, byAuthor, view_.zhunqs && view_.zhunqs->isChecked());
    view_.sbb->setEnabled(true);
}

void SearchControl::stopSearch() {
    // Reports still queued are dropped: the list keeps what it shows now.
    current_ = 0;
    search_.stop();
    showEnded();
}

void SearchControl::showEnded() {
    if (panel0_) panel0_->setText(u8(search::text::kEnded));
    if (view_.sbb) view_.sbb->setText(kSearch);
    emit searchEnded();
}

void SearchControl::onRow(std::uint64_t id, const search::SearchResult& row) {
    if (id != current_ || !view_.srlv) return;
    auto* item = new QTreeWidgetItem({fromGbk(row.name), fromGbk(row.site), fromGbk(row.author),
                                      fromGbk(row.latest), fromGbk(row.url)});
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    view_.srlv->addTopLevelItem(item);
}

void SearchControl::onSiteDone(std::uint64_t id, const std::string& siteGbk) {
    if (id != current_) return;
    if (panel0_)
        panel0_->setText(u8(search::text::kSiteDonePrefix) + fromGbk(siteGbk) +
                         u8(search::text::kSiteDoneSuffix));
    if (panel1_ && view_.srlv)
        panel1_->setText(u8(search::text::kCountPrefix) +
                         QString::number(view_.srlv->topLevelItemCount()) +
                         u8(search::text::kCountSuffix));
}

void SearchControl::onEnded(std::uint64_t id) {
    if (id != current_) return;
    current_ = 0;
    showEnded();
}

void SearchControl::srlvDblClick() {
    if (!view_.srlv) return;
    const auto selected = view_.srlv->selectedItems();
    if (selected.isEmpty()) return;
    const QTreeWidgetItem* row = selected.front();
    if (view_.bookn) view_.bookn->setText(row->text(0));
    if (view_.authorn) view_.authorn->setText(row->text(2));
    if (view_.bookm) view_.bookm->setText(row->text(4));
}

void SearchControl::FormClose() {
    if (running()) stopSearch();
}

void SearchControl::setConfigDialog(Tbssform* dialog) { config_ = dialog; }

void SearchControl::RzBitBtn2Click() {
    if (!config_) return;
    // Owned by the add-novel dialog while it is open from there, so the window manager keeps
    // it above that dialog when one of its own boxes closes; then it goes back to its owner.
    QWidget* owner = config_->parentWidget();
    QWidget* opener = view_.dialog;
    const bool borrow = opener && opener != owner;
    if (borrow) config_->setParent(opener, config_->windowFlags());
    ModalSeam::exec(*config_);
    if (borrow && config_) config_->setParent(owner, config_->windowFlags());
}

}  // namespace lumo::ui
