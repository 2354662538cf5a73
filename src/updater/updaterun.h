#pragma once
// The update run (getuplist): asks the service for the list of the new version and its signed
// manifest, downloads and verifies every file, then installs them, runs the marked ones,
// records the new version and starts the reader.
// It blocks for every request; the window runs it on a worker thread.
#include <cstddef>
#include <string>

#include "updater/launch.h"
#include "updater/updatesettings.h"
#include "updater/uplist.h"

namespace lumo::updater {

// Progress reports, made on the thread that runs the update.
class UpdateSink {
  public:
    virtual ~UpdateSink() = default;
    // The status panel's text (UTF-8).
    virtual void status(const std::string& textUtf8) { (void)textUtf8; }
    // Overall progress: the index of the file being fetched out of the number of records.
    virtual void overall(size_t position, size_t total) { (void)position, (void)total; }
    // The current download: bytes received out of those announced (0 while unknown).
    virtual void transfer(long long received, long long total) { (void)received, (void)total; }
    // Before a record's download starts.
    virtual void fileStarting(size_t index, const UpFile& file) { (void)index, (void)file; }
};

struct UpdateOptions {
    std::string folder;           // the program folder, ending in "/"
    std::string serviceUrl;       // the service base URL, ending in "/"
    std::string publisherKeyHex;  // empty: no release is ever accepted
};

// Why a run left the version as it was.
enum class Failure {
    None,
    List,      // the list itself is unusable (version text, pattern, cut off)
    Manifest,  // no key built in, or no manifest signed with it for the listed version
    NotNewer,  // the release is not newer than the installed version
    Unlisted,  // a record the manifest does not name (or with another run flag), or the
               // other way round, or a release over the size cap
    Target,    // a target name outside the program folder, or a way out through a link
    Download,  // a download failed
    Mismatch,  // a download whose size or SHA-256 is not the manifest's
    Write,     // the file could not be put in place
    Version,   // the new version could not be written to the settings file
};

// The status line after a run that failed (UTF-8); empty for None.
std::string failureText(Failure failure);

// A failure of what the service sent (list, signature, version, manifest, hash): the release
// is refused, and its version recorded so that the reader does not offer it again by itself.
// A download, a folder or a write that failed may work another time and is not recorded.
bool isRefusal(Failure failure);

struct UpdateOutcome {
    bool listed = false;     // the reply held "<mlpv>"
    bool installed = false;  // every file is in place and the new version written
    std::string version;     // the version written (installed only)
    size_t written = 0;      // files put in place
    size_t run = 0;          // marked files started
    Failure failure = Failure::None;
    size_t failedIndex = 0;        // the record that failed (Unlisted to Write)
    bool refusalRecorded = false;  // the refused version is in the settings file
    bool readerStarted = false;
};

// The status text of the whole run.
inline constexpr const char* kBusyText = "程序更新中，请稍后...";

// The most one release may bring, all files together (they are held in memory until every
// one of them is verified).
inline constexpr long long kMaxReleaseBytes = 512LL << 20;

// getuplist: everything but the reader's start. The settings hold what getset read; only
// versionid is changed and written, and only when the whole list is installed; a refusal
// writes the refused version (writeRefused) and nothing else. Files go where placeOf says. Nothing
// is written before the release manifest (signed with the publisher key, its version the list's and
// newer than versionid) names every record, and every download matches it.
UpdateOutcome getuplist(UpdateSettings& settings, const UpdateOptions& options, Launcher& launcher,
                        UpdateSink& sink);

// The reader "lumopage" of the program folder, started whatever became of the update.
bool startReader(const UpdateOptions& options, Launcher& launcher);

// getuplist, then startReader.
UpdateOutcome runUpdate(UpdateSettings& settings, const UpdateOptions& options, Launcher& launcher,
                        UpdateSink& sink);

}  // namespace lumo::updater
