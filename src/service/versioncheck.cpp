/*
 * Holds the blocking halves of upup and checkup and the GUI-thread step that stores upup's result.
 * upup checks the offer, then the key, then the signed statement, then the version order, then the
 * program, and finally writes the file, returning at the first failure with its status. Only
 * Installed carries a version. checkup makes one request, and a second one only when an update is
 * offered and a refused version is known.
 */
#include "service/versioncheck.h"

#include "base/files.h"
#include "base/filestatement.h"
#include "service/replies.h"
#include "shell/profile.h"
#include "shell/settings.h"

namespace lumo::service {
namespace {

constexpr size_t kMaxVersionText = 32;

// A version the service may hand out: digits and dots, short. Anything else would end up in
// the settings file and in the next query.
bool versionText(const std::string& v) {
    // Example: "1.2.10" passes; "", "1.2a" or a 33-character string fails.
    if (v.empty() || v.size() > kMaxVersionText) return false;
    for (char c : v)
        if (!(c >= '0' && c <= '9') && c != '.') return false;
    return true;
}

}  // namespace

std::string updaterPath(const std::string& folder) {
    std::string path = folder;
    // Example: "/opt/lumo" and "/opt/lumo/" both give "/opt/lumo/update"; "" gives the relative
    // "update".
    if (!path.empty() && path.back() != '/') path += '/';
    return path + "update";
}

UpupResult upup(const ServiceFrame& frame, std::string_view upvid, std::string_view publisherKeyHex,
                const std::string& folder) {
    UpupResult result;
    std::string reply = serviceText(frame.updateUrl(upvid));
    // A reply without either marker returns the default status, NoOffer.
    if (!hasMarker(reply, "<ui>") || !hasMarker(reply, "<up>")) return result;
    std::string version = singleValue(reply, "<ui>", "</ui>");
    std::string address = singleValue(reply, "<up>", "</up>");
    if (!versionText(version) || address.empty()) return result;

    // Sets the status and returns the result; upvid stays empty on every path but Installed.
    auto finish = [&result](UpupStatus status) {
        result.status = status;
        return result;
    };
    const auto key = publisherKey(publisherKeyHex);
    // The key is checked before any further request, so nothing is fetched without one.
    if (!key) return finish(UpupStatus::NoKey);
    // The statement says which program this version is; the reply only says where it lies.
    std::string statementAddress = singleValue(reply, "<us>", "</us>");
    if (statementAddress.empty()) return finish(UpupStatus::StatementRejected);
    std::string text, signature;
    // Both reads are size-capped; the signature is not requested when the statement fetch fails.
    if (!serviceRequest(statementAddress, {}, text, kMaxStatementBytes) ||
        !serviceRequest(statementAddress + ".sig", {}, signature, kMaxSignatureBytes))
        return finish(UpupStatus::FetchFailed);
    auto statement = verifiedStatement(text, signature, *key, kUpdaterStatement);
    // An exact string comparison: a statement naming "1.2.0" does not match an offer of "1.2".
    if (!statement || statement->value("version") != version)
        return finish(UpupStatus::StatementRejected);
    // Ordering is checked only after verification, so NotNewer is reported only for verified
    // offers.
    if (!newerVersion(version, upvid)) return finish(UpupStatus::NotNewer);
    std::string program;
    if (!serviceRequest(address, {}, program, kMaxProgramBytes))
        return finish(UpupStatus::FetchFailed);
    if (!describes(*statement, program)) return finish(UpupStatus::HashMismatch);
    // Mode 0755 lets the owner write and everyone read and execute.
    if (!writeFileAtomic(updaterPath(folder), program, 0755))
        return finish(UpupStatus::WriteFailed);
    result.upvid = version;
    return finish(UpupStatus::Installed);
}

void applyUpup(Settings& settings, const UpupResult& result) {
    // The comparison uses the value stored now, not the one the job started with, so a newer value
    // stored meanwhile is never replaced by an older one.
    if (result.status != UpupStatus::Installed ||
        !newerVersion(result.upvid, settings.get(set::upvid)))
        return;
    settings.put(set::upvid, result.upvid);
    settings.writesetx(set::upvid);
}

CheckupDecision checkupDecision(std::string_view reply, bool manual) {
    // A failed request yields text without the marker, giving the no-update decision.
    if (hasMarker(reply, kUp)) return CheckupDecision::OfferUpdate;
    return manual ? CheckupDecision::AlreadyLatest : CheckupDecision::Silent;
}

std::string refusedVersion(const std::string& iniPath) {
    std::string text, value;
    // A missing file and a missing key both give "".
    if (!readFileBytes(iniPath, text) || !profileRead(text, kRefusedSection, kRefusedKey, value))
        return {};
    return value;
}

CheckupDecision checkup(const ServiceFrame& frame, std::string_view versionid, bool manual,
                        std::string_view refused) {
    CheckupDecision decision = checkupDecision(serviceText(frame.checkupUrl(versionid)), manual);
    // With no offer, or nothing refused, only the one request is made.
    if (decision != CheckupDecision::OfferUpdate || refused.empty()) return decision;
    std::string list = serviceText(frame.checkupxxUrl(versionid));
    // An unreachable list, or one naming another version, leaves the offer as it is: refused "2.1"
    // with a list saying "2.2" still gives OfferUpdate.
    if (!hasMarker(list, "<mlpv>") || singleValue(list, "<mlpv>", "</mlpv>") != refused)
        return decision;
    return manual ? CheckupDecision::Refused : CheckupDecision::Silent;
}

}  // namespace lumo::service
