/*
 * Runs the updater refresh (upup) and the version check (checkup) as ServiceRunner jobs, and
 * handles their results back on this object. Each job gets copies of what it needs (the frame, a
 * settings value, the key or the refused version), read before it starts, so the job itself never
 * touches Settings. The upup completion stores a newer upvid through applyUpup, signals, then runs
 * its continuation. The checkup completion shows the question or notice on the main window and,
 * when the update is accepted, starts the updater and quits. The refreshing_ and checking_ flags
 * drop a second call while a job of the same kind runs.
 */
#include "service/ui/versioncontrol.h"

#include <QWidget>

#include "service/servicetexts.h"
#include "service/ui/servicehost.h"
#include "service/ui/servicerunner.h"
#include "shell/settings.h"
#include "shell/ui/boxes.h"

namespace lumo::ui {

VersionControl::VersionControl(Settings& settings, ServiceHost& host, ServiceRunner& runner,
                               const service::ServiceFrame& frame, std::string publisherKeyHex,
                               QObject* parent)
    : QObject(parent),
      settings_(settings),
      host_(host),
      runner_(runner),
      frame_(frame),
      publisherKey_(std::move(publisherKeyHex)) {}

void VersionControl::startupChecks() {
    // The updater offered by the service is in place before the check that may start it.
    upup([this] {
        // This runs inside upup's completion, so autoup is read only after the refresh has ended;
        // if upup returned early because a refresh was already running, this continuation is
        // discarded and no check follows.
        if (settings_.get(set::autoup) == "1") checkup(false);
    });
}

void VersionControl::upup(std::function<void()> then) {
    // The `then` of a call dropped here is never run.
    if (refreshing_) return;
    refreshing_ = true;
    runner_.run<service::UpupResult>(
        [frame = frame_, upvid = settings_.get(set::upvid), key = publisherKey_] {
            return service::upup(frame, upvid, key);
        },
        this,
        [this, then = std::move(then)](service::UpupResult result) {
            // Cleared before `then` runs, so a continuation that calls upup again is not dropped.
            refreshing_ = false;
            service::applyUpup(settings_, result);
            emit upupDone(result.status);
            if (then) then();
        });
}

void VersionControl::checkup(bool manual) {
    if (checking_) return;
    checking_ = true;
    emit checkingChanged(true);
    // The updater records a release it refused; that one is not offered again.
    const std::string refused = service::refusedVersion(settings_.path());
    runner_.run<service::CheckupDecision>(
        [frame = frame_, versionid = settings_.get(set::versionid), manual, refused] {
            return service::checkup(frame, versionid, manual, refused);
        },
        this,
        [this, refused](service::CheckupDecision decision) {
            // Cleared before any dialog opens, so checkingChanged(false) re-enables the menu item
            // even while the question is shown.
            checking_ = false;
            emit checkingChanged(false);
            QWidget* owner = host_.mainWindow();
            switch (decision) {
                case service::CheckupDecision::OfferUpdate:
                    if (qrxx(QString::fromUtf8(service::text::kNewVersion), owner)) {
                        // The reader ends even when the updater cannot start.
                        host_.startProgram(QString::fromStdString(service::updaterPath()));
                        // Emitted here because the return skips the emit at the end; quit comes
                        // after it.
                        emit checkupDone(decision);
                        host_.quit();
                        return;
                    }
                    // A declined update falls through to the common emit with OfferUpdate.
                    break;
                case service::CheckupDecision::AlreadyLatest:
                    tsxx(QString::fromUtf8(service::text::kLatestVersion), owner);
                    break;
                case service::CheckupDecision::Refused:
                    tsxx(QString::fromUtf8(service::text::kRefusedVersion)
                             .arg(QString::fromStdString(refused)),
                         owner);
                    break;
                case service::CheckupDecision::Silent:
                    break;
            }
            // Every path except the accepted update reaches this emit once.
            emit checkupDone(decision);
        },
        manual ? service::CheckupDecision::AlreadyLatest : service::CheckupDecision::Silent);
}

}  // namespace lumo::ui
