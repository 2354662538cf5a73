#include "updater/updaterun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>

#include "rules/http.h"
#include "service/serviceframe.h"
#include "updater/releasecheck.h"

namespace lumo::updater {
namespace {

constexpr int kReadTimeoutMs = 30000;
constexpr long long kMaxListBytes = 8LL << 20;
constexpr long long kMaxSignatureBytes = 1024;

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

// Writes the bytes beside the target (a name removeStaleTemps knows) and renames them into
// place, so a crash leaves the old file or the new one. Programs are made executable.
bool installFile(const std::string& path, const std::string& bytes, bool program) {
    static std::atomic<unsigned> counter{0};
    std::string tmp =
        path + ".tmp" + std::to_string(getpid()) + "." + std::to_string(counter.fetch_add(1));
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = true;
    for (size_t done = 0; ok && done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            ok = false;
    }
    ok = ok && ::fchmod(fd, program ? 0755 : 0644) == 0 && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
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
        client->setMaxBody(kMaxBodyBytes);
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
        if (!installFile(*path, bytes, program)) {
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
