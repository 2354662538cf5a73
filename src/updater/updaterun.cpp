#include "updater/updaterun.h"

#include <sys/stat.h>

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

// The verified manifest of the list's release, or nullopt with the failure: Download when the
// manifest or its signature did not come and the service did not say it has none, Manifest for
// everything else (no key, no address, no manifest or signature, a bad signature, another
// kind or version).
std::optional<ReleaseManifest> fetchManifest(HttpClient& client, const UpList& list,
                                             const std::string& publisherKeyHex, Failure& failure) {
    failure = Failure::Manifest;
    const auto key = publisherKey(publisherKeyHex);
    if (!key || list.manifest.empty()) return std::nullopt;
    std::string text, signature;
    client.setProgress(nullptr);
    client.setMaxBody(static_cast<long long>(kMaxStatementBytes));
    bool fetched = client.fetch(list.manifest, {}, text);
    if (fetched) {
        client.setMaxBody(kMaxSignatureBytes);
        fetched = client.fetch(list.manifest + ".sig", {}, signature);
    }
    // The service saying it has no such manifest or signature refuses the release; no answer
    // at all may do better another time.
    if (!fetched) {
        const long status = client.status();
        if (!(status >= 400 && status < 500)) failure = Failure::Download;
        return std::nullopt;
    }
    auto statement = verifiedStatement(text, signature, *key, kReleaseKind);
    if (!statement) return std::nullopt;
    auto manifest = readReleaseManifest(*statement);
    // A genuine manifest of another release, replayed under this list's version, is refused.
    if (!manifest || manifest->version != list.version) return std::nullopt;
    failure = Failure::None;
    return manifest;
}

// One record checked against the manifest, then downloaded.
struct Verified {
    const UpFile* record;
    const ManifestFile* file;
    Place place;  // where it goes
    std::string bytes;
};

}  // namespace

std::string failureText(Failure failure) {
    switch (failure) {
        case Failure::None:
            return {};
        case Failure::List:
            return "更新列表不完整，已拒绝安装，未做任何更改";
        case Failure::Manifest:
            return "更新清单签名无效，已拒绝安装，未做任何更改";
        case Failure::NotNewer:
            return "更新版本不比当前版本新，已拒绝安装，未做任何更改";
        case Failure::Unlisted:
            return "更新文件与签名清单不符，已拒绝安装，未做任何更改";
        case Failure::Mismatch:
            return "更新文件校验值不符，已拒绝安装，未做任何更改";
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

bool isRefusal(Failure failure) {
    switch (failure) {
        case Failure::List:
        case Failure::Manifest:
        case Failure::NotNewer:
        case Failure::Unlisted:
        case Failure::Mismatch:
            return true;
        default:
            return false;
    }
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
        // The reader no longer offers this release on its own.
        if (isRefusal(failure)) out.refusalRecorded = settings.writeRefused(list.version);
        sink.status(failureText(failure));
        return out;
    };
    // A list cut off is refused whole: it is not the release the manifest names.
    if (list.defect != UpList::Defect::None) return fail(Failure::List);

    // The download client has no proxy, whatever the settings say.
    auto client = creathttp(ProxyConfig{"0", "1", "", "", "", ""}, kReadTimeoutMs);
    if (!client) return fail(Failure::Download);
    Failure manifestFailure = Failure::None;
    const auto manifest = fetchManifest(*client, list, options.publisherKeyHex, manifestFailure);
    if (!manifest) return fail(manifestFailure);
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
        auto place = placeOf(*root, *name);
        if (!place) return fail(Failure::Target, i);
        files.push_back({&record, file, *place, {}});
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
        auto place = placeOf(*root, *name);
        if (!place || *place != f.place) return fail(Failure::Target, i);
        const mode_t mode = f.file->run || isProgram(f.bytes) ? 0755 : 0644;
        struct stat st {};
        const bool keep =
            f.place.unlessPresent.empty() || ::lstat(f.place.unlessPresent.c_str(), &st) == 0;
        if ((!f.place.path.empty() && !writeFileAtomic(f.place.path, f.bytes, mode)) ||
            (!keep && !writeFileAtomic(f.place.unlessPresent, f.bytes, mode)))
            return fail(Failure::Write, i);
        ++out.written;
        std::string().swap(f.bytes);
    }
    for (const Verified& f : files)
        if (f.file->run && !f.place.path.empty() && launcher.runAndWait(f.place.path) == 1)
            ++out.run;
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
