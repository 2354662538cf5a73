#pragma once
// The version side of the reader: refreshing the updater program (upup) and asking whether a
// newer version exists (checkup), at start-up and from "检测更新". Both run as jobs; when the
// person agrees to update, the updater starts and the reader ends.
#include <QObject>
#include <functional>
#include <string>

#include "service/serviceframe.h"
#include "service/versioncheck.h"

namespace lumo {
class Settings;
}

namespace lumo::ui {

class ServiceHost;
class ServiceRunner;

class VersionControl : public QObject {
    Q_OBJECT
  public:
    VersionControl(Settings& settings, ServiceHost& host, ServiceRunner& runner,
                   const service::ServiceFrame& frame, std::string publisherKeyHex,
                   QObject* parent = nullptr);

    // The start-up order: upup, and once it has ended checkup(false) when autoup is "1".
    void startupChecks();
    // Refreshes the updater file; then runs afterwards (on this thread).
    void upup(std::function<void()> then = {});
    // manual: "检测更新" (says so when there is nothing new); else silent.
    void checkup(bool manual);
    void N111Click() { checkup(true); }
    bool checking() const { return checking_; }

  signals:
    void upupDone(service::UpupStatus status);
    void checkupDone(service::CheckupDecision decision);
    // A check started or ended ("检测更新" is disabled meanwhile).
    void checkingChanged(bool checking);

  private:
    Settings& settings_;
    ServiceHost& host_;
    ServiceRunner& runner_;
    const service::ServiceFrame& frame_;
    std::string publisherKey_;
    bool checking_ = false;
    bool refreshing_ = false;
};

}  // namespace lumo::ui
