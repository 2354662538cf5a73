#include "updater/updaterun.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "base/files.h"
#include "base/release_manifest.h"
#include "rules/http.h"
#include "service/serviceframe.h"
#include "updater/releasecheck.h"

namespace lumo::updater {
namespace {

constexpr int kReadTimeoutMs = 30000;
constexpr long long kMaxListBytes = 8LL << 20;
constexpr long long kMaxSignatureBytes = 1024;
// A file of a release: the reader program itself can be far bigger than a page.
constexpr long long kMaxFileBytes = 256LL << 20;

// The list request goes through the proxy when the settings say so.
ProxyConfig listProxy(const UpdateSettings& s) {
    return {s.get(upset::useproxy),  s.get(upset::proxytype), s.get(upset::proxyserver),
            s.get(upset::proxyport), s.get(upset::proxyuser), s.get(upset::proxypass)};
}

// The reply to lp_checkupxx.php with CR and LF removed; "" on any failure.
std::string fetchList(const UpdateSettings& settings, const UpdateOptions& options) {
    auto client = creathttp(listProxy(settings), kReadTimeoutMs);
    if (!client) return {};
    client->setProgress([](long long received, long long total) {
        return received <= kMaxListBytes && total <= kMaxListBytes;
    });
    std::string url =
        service::ServiceFrame(options.serviceUrl).checkupxxUrl(settings.get(upset::versionid));
    std::string body;
    if (!client->fetch(url, {}, body)) return {};
    std::erase_if(body, [](char c) { return c == '\r' || c == '\n'; });
    return body;
}

// The verified manifest of the list's release, or nullopt (no key, no address, a failed
// download, a bad signature, another kind or version).
std::optional<ReleaseManifest> fetchManifest(HttpClient& client, const UpList& list,
                                             const std::string& publisherKeyHex) {
    const auto key = publisherKey(publisherKeyHex);
    if (!key || list.manifest.empty()) return std::nullopt;
    std::string text, signature;
    client.setProgress(nullptr);
    client.setMaxBody(static_cast<long long>(kMaxStatementBytes));
    if (!client.fetch(list.manifest, {}, text)) return std::nullopt;
    client.setMaxBody(kMaxSignatureBytes);
    if (!client.fetch(list.manifest + ".sig", {}, signature)) return std::nullopt;
    auto statement = verifiedStatement(text, signature, *key, kReleaseKind);
    if (!statement) return std::nullopt;
    auto manifest = readReleaseManifest(*statement);
    // A genuine manifest of another release, replayed under this list's version, is refused.
    if (!manifest || manifest->version != list.version) return std::nullopt;
    return manifest;
}

// One record checked against the manifest, then downloaded.
struct Verified {
    const UpFile* record;
    const ManifestFile* file;
    std::string path;  // where it goes, as pathInside gave it
    std::string bytes;
};

}  // namespace

std::string failureText(Failure failure) {
    switch (failure) {
        case Failure::None:
            return {};
        case Failure::List:
        case Failure::Manifest:
        case Failure::Unlisted:
        case Failure::Mismatch:
            return "更新文件校验失败，未做任何更改";
        case Failure::NotNewer:
            return "已是最新版本，未做任何更改";
        case Failure::Target:
            return "更新文件路径无效，未做任何更改";
        case Failure::Download:
            return "更新文件下载失败，未做任何更改";
        case Failure::Write:
            return "更新文件写入失败，版本未变";
        case Failure::Version:
            return "版本号写入失败";
    }
    return {};
}

UpdateOutcome getuplist(UpdateSettings& settings, const UpdateOptions& options, Launcher& launcher,
                        UpdateSink& sink) {
    UpdateOutcome out;
    sink.status(kBusyText);
    UpList list = parseUpList(fetchList(settings, options));
    if (!list.valid) return out;
    out.listed = true;
    auto fail = [&](Failure failure, size_t index = 0) {
        out.failure = failure;
        out.failedIndex = index;
        sink.status(failureText(failure));
        return out;
    };
    // A list cut off is refused whole: it is not the release the manifest names.
    if (list.defect != UpList::Defect::None) return fail(Failure::List);

    // The download client has no proxy, whatever the settings say.
    auto client = creathttp(ProxyConfig{"0", "1", "", "", "", ""}, kReadTimeoutMs);
    if (!client) return fail(Failure::Download);
    const auto manifest = fetchManifest(*client, list, options.publisherKeyHex);
    if (!manifest) return fail(Failure::Manifest);
    if (compareVersions(manifest->version, settings.get(upset::versionid)) != 1)
        return fail(Failure::NotNewer);

    // Every record is a file of the manifest with its run flag, and every file of the
    // manifest has its record: nothing more, nothing less is installed.
    const auto root = realFolder(options.folder);
    if (!root) return fail(Failure::Target);
    const size_t total = list.files.size();
    std::vector<Verified> files;
    std::set<std::string> names;
    long long bytes = 0;
    for (size_t i = 0; i < total; ++i) {
        const UpFile& record = list.files[i];
        auto name = targetName(record.nm);
        if (!name) return fail(Failure::Target, i);
        const ManifestFile* file = manifest->find(*name);
        if (!file || file->run != (record.tp == "1") || !names.insert(*name).second)
            return fail(Failure::Unlisted, i);
        bytes += static_cast<long long>(file->size);
        if (file->size > static_cast<std::uint64_t>(kMaxFileBytes) || bytes > kMaxReleaseBytes)
            return fail(Failure::Unlisted, i);
        auto path = pathInside(*root, *name);
        if (!path) return fail(Failure::Target, i);
        files.push_back({&record, file, *path, {}});
    }
    if (names.size() != manifest->files.size()) return fail(Failure::Unlisted, total);

    auto progress = [&sink](long long received, long long announced) {
        sink.transfer(received, announced);
        return true;
    };
    for (size_t i = 0; i < total; ++i) {
        Verified& f = files[i];
        sink.overall(i, total);
        sink.fileStarting(i, *f.record);
        client->setProgress(progress);
        // The manifest's size caps the download: a longer body is cut off at once.
        client->setMaxBody(static_cast<long long>(f.file->size));
        if (!client->fetch(f.record->ur, {}, f.bytes)) {
            const bool tooLong = client->status() >= 200 && client->status() < 300;
            return fail(tooLong ? Failure::Mismatch : Failure::Download, i);
        }
        if (f.bytes.size() != f.file->size || sha256Hex(f.bytes) != f.file->sha256)
            return fail(Failure::Mismatch, i);
    }

    // Everything is verified: only now is anything written. The way to each file is checked
    // once more, as the folders may have changed while the downloads ran.
    for (size_t i = 0; i < total; ++i) {
        Verified& f = files[i];
        auto name = targetName(f.record->nm);
        auto path = pathInside(*root, *name);
        if (!path || *path != f.path) return fail(Failure::Target, i);
        const bool program = f.file->run || isProgram(f.bytes);
        if (!writeFileAtomic(f.path, f.bytes, program ? 0755 : 0644))
            return fail(Failure::Write, i);
        ++out.written;
        std::string().swap(f.bytes);
    }
    for (const Verified& f : files)
        if (f.file->run && launcher.runAndWait(f.path) == 1) ++out.run;
    sink.overall(total, total);
    settings.put(upset::versionid, list.version);
    if (!settings.writeset()) return fail(Failure::Version);
    out.installed = true;
    out.version = list.version;
    return out;
}

bool startReader(const UpdateOptions& options, Launcher& launcher) {
    return launcher.start(options.folder + "lumopage");
}

UpdateOutcome runUpdate(UpdateSettings& settings, const UpdateOptions& options, Launcher& launcher,
                        UpdateSink& sink) {
    UpdateOutcome out = getuplist(settings, options, launcher, sink);
    out.readerStarted = startReader(options, launcher);
    return out;
}

}  // namespace lumo::updater
