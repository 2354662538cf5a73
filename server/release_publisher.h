#pragma once
// Publishing a signed release in one step: the files are copied below
// DIR/files/release/VERSION/, every program and every file the updater runs is signed, and
// publish.txt gets the release lines in place of the old ones.
#include <string>
#include <vector>

namespace lumo {

struct ReleaseRequest {
    std::string dataDir;  // the service's data folder
    std::string keyFile;  // the publisher's secret key (lumopage-service keygen)
    std::string version;  // digits and dots, e.g. "1.01"
    std::string fromDir;  // where the files are now; names below are relative to it
    // Target names in the reader's program folder, each optionally followed by ":run" when
    // the updater runs that file after writing it.
    std::vector<std::string> names;
};

// The publish.txt lines written, or false with a reason (publish.txt stays unchanged then).
bool publishRelease(const ReleaseRequest& request, std::vector<std::string>& lines,
                    std::string& error);

}  // namespace lumo
