#pragma once
// The portal side of the main window: what the tabs load (the portal page in webem, the top
// lists tree toptree, the latest updates list newdlv), "刷新", the in-page command "addbook",
// the rotating notice txtadvlab and the menu items that open the service's pages.
#include <QObject>
#include <QPointer>
#include <QString>
#include <string_view>

#include "service/notices.h"
#include "service/serviceframe.h"

class QLabel;
class QTimer;
class QTreeWidget;
class QUrl;

namespace lumo {
class Library;
}

namespace lumo::ui {

class ServiceHost;
class ServiceRunner;
struct ServiceWidgets;

class PortalControl : public QObject {
    Q_OBJECT
  public:
    PortalControl(Library& library, ServiceHost& host, ServiceRunner& runner,
                  const service::ServiceFrame& frame, const ServiceWidgets& widgets,
                  QObject* parent = nullptr);

    // After the tabs switched to a view (1..4): the portal page for 1 and 2, the top lists
    // on the first visit of 2, the latest updates on the first visit of 3.
    void tabShown(int tab);
    // The top lists tree: the root "小说榜单" at once, the lists when the portal page came.
    void drawtoptree();
    // toptreeClick / toptreeChange: a link opens its page, the root or a list the portal.
    void toptreeview();
    void drawnewdlv();
    void refrebClick();
    // An in-page command of the main browser; "addbook" opens the add-novel dialog.
    void urlactdo(const QString& address);
    // One tick of the notices (fetched once per run, then one a minute).
    void txtadv();
    void txtadvlabClick();

    // The service's pages in the user's web browser.
    void N42Click();  // 官方网站
    void N11Click();  // 问题反馈
    void N43Click();  // 使用指南
    void N45Click();  // 中文朗读

    // What a browser says when a page of the service failed to load: that the service cannot
    // be reached, with its address. Empty for addresses of other sites.
    QString failedLoadWords(const QUrl& url) const;

    const service::NoticeRotation& notices() const { return notices_; }

  signals:
    // The top lists are in the tree (also after a failed fetch: then the root alone).
    void toptreeDrawn();
    // A notice fetch has been answered.
    void noticesFetched();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void openPage(std::string_view path);
    void showNotice();
    void alignNotice();

    Library& library_;
    ServiceHost& host_;
    ServiceRunner& runner_;
    const service::ServiceFrame& frame_;
    QPointer<QTreeWidget> toptree_;
    QPointer<QTreeWidget> newdlv_;
    QPointer<QLabel> txtadvlab_;
    QPointer<QTimer> txtadvtime_;
    service::NoticeRotation notices_;
    bool fetchingNotices_ = false;
    // Counts top list builds: only the newest one's reply fills the tree.
    unsigned toptreeBuild_ = 0;
};

}  // namespace lumo::ui
