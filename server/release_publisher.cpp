/*
 * Publishes one release: it checks the version and each target name, copies each file below
 * DIR/files/release/VERSION/, signs programs and run files, then writes and signs the manifest.
 * publish.txt is rewritten last, so any earlier failure returns before the operator's list is
 * touched.
 */
#include "server/release_publisher.h"

#include <algorithm>

#include "base/files.h"
#include "base/release_manifest.h"
#include "server/publications.h"
#include "server/signer.h"

namespace lumo {
namespace {

// Accepts 1 to 32 characters of digits and dots that do not start with a dot: "1.01" passes, ".5"
// and "1.0a" fail. The version becomes a folder and file name, so no separator can get in.
bool versionText(const std::string& v) {
    return !v.empty() && v.size() <= 32 && v.front() != '.' &&
           std::all_of(v.begin(), v.end(),
                       [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// The key of a publish.txt line ("release", "file", ...), trimmed.
std::string keyOf(const std::string& line) {
    // A line without "=" has no key and is kept; "  file = x" gives "file", and a key of only
    // blanks trims to empty.
    size_t eq = line.find('=');
    if (eq == std::string::npos) return {};
    std::string key = line.substr(0, eq);
    key.erase(0, key.find_first_not_of(" \t"));
    key.erase(key.find_last_not_of(" \t") + 1);
    return key;
}

}  // namespace

// For "1.01" this is "release/1.01.manifest", beside the folder release/1.01/ that holds the
// files.
std::string releaseManifestPath(const std::string& version) {
    return "release/" + version + ".manifest";
}

bool publishRelease(const ReleaseRequest& request, std::vector<std::string>& lines,
                    std::string& error) {
    // Emptied first so that every failure hands back no lines.
    lines.clear();
    if (!versionText(request.version)) {
        error = "the version must be digits and dots, like 1.01";
        return false;
    }
    if (request.names.empty()) {
        error = "a release needs at least one file";
        return false;
    }
    const std::string folder = "release/" + request.version + "/";
    std::vector<std::string> fileLines;
    ReleaseManifest manifest{request.version, {}};
    for (const std::string& word : request.names) {
        std::string target = word;
        bool run = false;
        // Only a name with something before the suffix loses it: "app.exe:run" becomes "app.exe"
        // with run set, while ":run" alone stays a target.
        if (target.size() > 4 && target.ends_with(":run")) {
            target.resize(target.size() - 4);
            run = true;
        }
        // A control character such as a newline would break the one-line publish.txt entry built
        // from the name.
        const bool control = std::any_of(target.begin(), target.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20;
        });
        if (!safeTarget(target) || control) {
            error = "bad target name " + target + " (it must stay inside the program folder)";
            return false;
        }
        // Separators are unified after the safety check, so the duplicate test and the manifest
        // see "a\b" and "a/b" as one name.
        std::replace(target.begin(), target.end(), '\\', '/');
        if (manifest.find(target)) {
            error = "file " + target + " is named twice";
            return false;
        }
        std::string bytes;
        std::string source = request.fromDir.empty() ? target : request.fromDir + "/" + target;
        if (!readFileBytes(source, bytes)) {
            error = "cannot read " + source;
            return false;
        }
        // With data folder D, version 1.01 and target bin/app this is
        // D/files/release/1.01/bin/app, and D/files/release/1.01/bin is made first.
        std::string published = request.dataDir + "/files/" + folder + target;
        std::string dir = published.substr(0, published.find_last_of('/'));
        if (!makeDirs(dir) || !writeFileAtomic(published, bytes)) {
            error = "cannot write " + published;
            return false;
        }
        // Programs keep a signature of their own for updaters that predate the manifest.
        if ((run || isProgramFile(bytes)) && !Signer::signFile(request.keyFile, published, error))
            return false;
        manifest.files.push_back({target, bytes.size(), sha256Hex(bytes), run});
        // Gives "file = bin/app | release/1.01/bin/app | 1", the TARGET | PATH | RUN form, with
        // PATH below files/.
        fileLines.push_back("file = " + target + " | " + folder + target + " | " +
                            (run ? "1" : "0"));
    }

    const std::string manifestText = writeStatement(releaseStatement(manifest));
    const std::string manifestPath =
        request.dataDir + "/files/" + releaseManifestPath(request.version);
    if (manifestText.empty() || !writeFileAtomic(manifestPath, manifestText) ||
        !Signer::signFile(request.keyFile, manifestPath, error)) {
        if (error.empty()) error = "cannot write " + manifestPath;
        return false;
    }

    // The new release replaces the old one's lines; everything else stays as the operator wrote it.
    std::string path = request.dataDir + "/publish.txt", text, out;
    // A missing publish.txt leaves text empty, so the new file holds only the release lines.
    readFileBytes(path, text);
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(start, end - start);
        // Lines starting with "#" get an empty key and survive even when they mention release. A
        // line is never empty, since it ends at a newline or at the end of text.
        std::string key = keyOf(line.front() == '#' ? std::string() : line);
        if (key != "release" && key != "file") out += line;
        start = end;
    }
    // The old text may end without a newline; one is added so the first new line starts fresh.
    if (!out.empty() && out.back() != '\n') out += '\n';
    lines.push_back("release = " + request.version);
    lines.insert(lines.end(), fileLines.begin(), fileLines.end());
    for (const auto& l : lines) out += l + "\n";
    if (!writeFileAtomic(path, out)) {
        error = "cannot write " + path;
        lines.clear();
        return false;
    }
    return true;
}

}  // namespace lumo
