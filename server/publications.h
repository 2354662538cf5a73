#pragma once
// What the service publishes from its data folder. Everything downloadable lies under
// DIR/files and is reached at the address "files/" + its path; the operator's lists are
// UTF-8 texts in DIR, read on every request so edits show at once:
//   publish.txt   "rules = PATH", "updater = PATH", "release = 1.01",
//                 "file = TARGET | PATH | RUN" (one per release file)
//   notices.txt   "TEXT | ADDRESS" per notice
//   files/skins/list.txt  "FILE | NAME | PREVIEW" per skin (FILE and PREVIEW under skins/)
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

struct ReleaseFile {
    std::string target;  // name in the reader's program folder
    std::string path;    // below files/
    std::string run;     // "1": the updater runs it
};

struct Notice {
    std::string textUtf8;
    std::string address;
};

struct SkinEntry {
    std::string file;  // below files/skins/
    std::string nameUtf8;
    std::string preview;  // below files/skins/
};

// A target name the updater may write: relative, below the program folder ("\\" counts as
// a separator; no drive, no empty or ".." part).
bool safeTarget(const std::string& name);

// A file the updater accepts only with a publisher signature: an ELF image, a "#!" script or
// a Windows executable image (files it runs need one too).
bool isProgramFile(std::string_view bytes);

class Publications {
  public:
    explicit Publications(std::string dataDir);

    // Makes the folders and default lists of an empty data folder; never overwrites.
    bool prepare(std::string& error);

    // The file below DIR/files that a relative address names, or nothing when the address
    // is absolute, has an empty, "." or ".." part, or leads (through links) outside.
    std::optional<std::string> resolve(std::string_view relative) const;

    std::string setting(const std::string& key) const;
    std::vector<ReleaseFile> releaseFiles() const;
    std::vector<Notice> notices() const;
    std::vector<SkinEntry> skins() const;

    // The modification time (seconds) of a published file: the version of the rule file
    // and of the updater. 0 when the file is missing.
    long long fileVersion(const std::string& relative) const;

    const std::string& filesDir() const { return filesDir_; }

  private:
    std::vector<std::vector<std::string>> readList(const std::string& path, size_t fields) const;

    std::string dataDir_;
    std::string filesDir_;
};

}  // namespace lumo
