#include "updater/updaterun.h"

#include <algorithm>
#include <memory>

#include "base/files.h"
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

}  // namespace

UpdateOutcome getuplist(UpdateSettings& settings, const UpdateOptions& options, Launcher& launcher,
                        UpdateSink& sink) {
    UpdateOutcome out;
    sink.status(kBusyText);
    UpList list = parseUpList(fetchList(settings, options));
    if (!list.valid) return out;
    out.listed = true;
    if (list.defect == UpList::Defect::BadVersion || list.defect == UpList::Defect::Pattern) {
        out.failure = Failure::List;
        return out;
    }

    // The download client has no proxy, whatever the settings say.
    auto client = creathttp(ProxyConfig{"0", "1", "", "", "", ""}, kReadTimeoutMs);
    if (!client && !list.files.empty()) {
        out.failure = Failure::Download;
        return out;
    }
    auto progress = [&sink](long long received, long long total) {
        sink.transfer(received, total);
        return true;
    };
    const size_t total = list.files.size();
    for (size_t i = 0; i < total; ++i) {
        const UpFile& file = list.files[i];
        sink.overall(i, total);
        sink.fileStarting(i, file);
        out.failedIndex = i;
        auto path = targetPath(options.folder, file.nm);
        if (!path) {
            out.failure = Failure::Target;
            return out;
        }
        std::string bytes;
        client->setProgress(progress);
        client->setMaxBody(kMaxFileBytes);
        if (!client->fetch(file.ur, {}, bytes)) {
            out.failure = Failure::Download;
            return out;
        }
        const bool run = file.tp == "1";
        const bool program = run || isProgram(bytes);
        if (program) {
            // A program is written and run only when the publisher signed it.
            std::string signature;
            client->setProgress(nullptr);
            client->setMaxBody(kMaxSignatureBytes);
            if (!client->fetch(file.ur + ".sig", {}, signature) ||
                !signatureValid(bytes, signature, options.publisherKeyHex)) {
                out.failure = Failure::Signature;
                return out;
            }
        }
        if (!writeFileAtomic(*path, bytes, program ? 0755 : 0644)) {
            out.failure = Failure::Write;
            return out;
        }
        ++out.written;
        if (run && launcher.runAndWait(*path) == 1) ++out.run;
    }
    if (list.defect == UpList::Defect::CutOff) {
        // The files before the cut stay; the version does not, so the update is offered again.
        out.failedIndex = total;
        out.failure = Failure::List;
        return out;
    }
    sink.overall(total, total);
    settings.put(upset::versionid, list.version);
    if (!settings.writeset()) {
        out.failure = Failure::Version;
        return out;
    }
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
