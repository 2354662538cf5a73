#pragma once
// The updater refresh (upup) and the version check (checkup).
#include <string>
#include <string_view>

#include "base/paths.h"
#include "service/serviceframe.h"

namespace lumo {
class Settings;
}

namespace lumo::service {

// The updater program in the program folder (the Linux name of update.exe).
std::string updaterPath(const std::string& folder = programFolder());

enum class UpupStatus {
    NoOffer,            // the reply lacks "<ui>" or "<up>", or its version is no version text
    NoKey,              // the build has no valid publisher key: nothing is ever accepted
    FetchFailed,        // the statement, its signature or the program could not be fetched
    StatementRejected,  // no statement, or it does not verify, or names another version
    NotNewer,           // the offered version is not newer than upvid
    HashMismatch,       // the program is not the one the statement describes
    WriteFailed,        // the file could not be put in place
    Installed,          // the new updater is in place; upvid is the new version
};

struct UpupResult {
    UpupStatus status = UpupStatus::NoOffer;
    std::string upvid;  // the version of the verified statement (Installed only)
};

// upup, the part that blocks (run it off the GUI thread): asks lp_update.php with the current
// upvid. When the reply offers an updater ("<ui>", "<up>"), fetches the signed statement from
// the address between "<us>" and "</us>" and its signature from that address + ".sig"; only
// when it verifies with publisherKeyHex, is of kind "lumopage-updater 1", names the version
// of "<ui>" and that is newer than upvid, fetches the program from the "<up>" address, and only
// when its size and SHA-256 are the statement's writes it as "update" in the folder: through a
// temporary file made executable and renamed into place, so the old file stays whole until
// then. No message in any case.
UpupResult upup(const ServiceFrame& frame, std::string_view upvid,
                std::string_view publisherKeyHex = builtPublisherKey(),
                const std::string& folder = programFolder());

// GUI thread, after upup: stores the new upvid and writes the key (writesetx 48) when the
// updater was installed and its version is newer than the stored one; otherwise changes
// nothing, so upvid never goes down.
void applyUpup(Settings& settings, const UpupResult& result);

// The release the updater refused to install (a bad signature, hash, version or list), in the
// settings file. Only the updater writes it; the reader's settings list does not hold it.
inline constexpr const char* kRefusedSection = "mainset";
inline constexpr const char* kRefusedKey = "refusedvid";

// The refused version recorded in the settings file at iniPath; "" when there is none.
std::string refusedVersion(const std::string& iniPath);

// What the window does after a version check.
enum class CheckupDecision {
    OfferUpdate,    // confirm "发现新版本，是否更新？"; yes: start the updater and end
    AlreadyLatest,  // manual check only: notice "当前版本为最新版本，无需更新！"
    Silent,         // automatic check without a new version, or with the refused one: nothing
    Refused,        // manual check only: the new version is the refused one; say so
};

// The decision for a check reply: "[up]" anywhere offers the update.
CheckupDecision checkupDecision(std::string_view reply, bool manual);

// checkup (manual flag): GET lp_checkup.php?lpv= + the service version text of versionid and
// the decision for its reply (a failed request finds no "[up]"). When it offers an update and
// a refused version is given, the update list (lp_checkupxx.php) says which version is offered:
// the refused one is not offered again (Refused when manual, else Silent); a list that cannot
// be had offers the update as before. Blocks for the requests.
CheckupDecision checkup(const ServiceFrame& frame, std::string_view versionid, bool manual,
                        std::string_view refused = {});

}  // namespace lumo::service
