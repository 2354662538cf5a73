#pragma once
// Publishing a signed release in one step: the files are copied below
// DIR/files/release/VERSION/, the release manifest (version, and name, size, SHA-256 and run
// flag of every file) is written to DIR/files/release/VERSION.manifest and signed, every
// program and every file the updater runs is signed too, and publish.txt gets the release
// lines in place of the old ones.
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

// Where the manifest of a release lies, below files/; its signature is this + ".sig".
std::string releaseManifestPath(const std::string& version);

// The publish.txt lines written, or false with a reason (publish.txt stays unchanged then).
bool publishRelease(const ReleaseRequest& request, std::vector<std::string>& lines,
                    std::string& error);

}  // namespace lumo
