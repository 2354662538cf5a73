#include "appearance/skindownload.h"

#include "appearance/skinfile.h"
#include "rules/http.h"

namespace lumo::skin {

SkinDownload::SkinDownload(std::string url, Sink sink) : sink_(std::move(sink)) {
    thread_ = std::thread([this, url = std::move(url)]() mutable { run(std::move(url)); });
}

SkinDownload::~SkinDownload() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void SkinDownload::run(std::string url) {
    std::string body;
    bool ok = false;
    if (auto client = creathttp(0)) {
        // A skin the reader would not read whole is no skin worth the memory.
        client->setMaxBody(static_cast<long long>(kMaxSkinFileBytes));
        // A trickling reply would hold the skin manager's one download slot for ever.
        client->setDeadline(serviceDeadline());
        client->setProgress([this](long long received, long long total) {
            if (stop_) return false;
            if (sink_.progress) sink_.progress(received, total);
            return true;
        });
        // Something that is no skin (an error page, a cut-off file) is a failed download: it
        // would otherwise replace a skin of that name and become the one in use.
        ok = client->fetch(url, {}, body) && !stop_ && isReadableSkin(body);
    }
    if (!ok) body.clear();
    if (sink_.done) sink_.done(ok, std::move(body));
}

}  // namespace lumo::skin
