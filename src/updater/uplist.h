#pragma once
// The update list: the service's reply to lp_checkupxx.php.
#include <cstddef>
#include <string>
#include <vector>

namespace lumo::updater {

// One file record: <upx><nm>target</nm><ur>address</ur><tp>run</tp></upx>.
struct UpFile {
    std::string nm;  // target name below the program folder, GBK
    std::string ur;  // download address, used as it comes
    std::string tp;  // "1": run the file after writing it
};

struct UpList {
    enum class Defect {
        None,
        BadVersion,  // "<mlpv>" without an end tag or with no version text between
        Pattern,     // the records could not be matched (more than kMaxRecords of them)
        CutOff,      // the reply ends inside a record: it came cut off
    };

    bool valid = false;    // the reply holds "<mlpv>": there is something to do
    std::string version;   // between the first "<mlpv>" and the first "</mlpv>"
    std::string manifest;  // the release manifest's address, between "<mf>" and "</mf>"
    std::vector<UpFile> files;
    Defect defect = Defect::None;
};

// A list never names more files than this; a longer one is refused whole.
inline constexpr size_t kMaxRecords = 1000;

// Reads a reply (CR and LF already removed). Records match whatever the letter case of their
// tags; a record with its tags in another order is not one. The records before a cut are
// kept, so that the files they name are installed before the cut counts as a failure.
UpList parseUpList(const std::string& reply);

// A version text the settings file may hold: digits and dots, at most 32 bytes.
bool versionText(const std::string& v);

}  // namespace lumo::updater
