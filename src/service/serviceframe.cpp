/*
 * Builds every service address from one base URL and performs the blocking requests. ServiceFrame
 * makes the base end in "/". Each address method appends a fixed path and, where needed, the
 * program version with its dots removed. serviceRequest runs one HTTP fetch with a size cap, a
 * deadline and a progress check that also stops the fetch when its job is stopped. serviceText
 * wraps it and strips CR and LF.
 */
#include "service/serviceframe.h"

#include <algorithm>

#include "rules/http.h"
#include "service/servicejob.h"

#ifndef LUMOPAGE_SERVICE_URL
#define LUMOPAGE_SERVICE_URL "http://127.0.0.1:8790/"
#endif
#ifndef LUMOPAGE_PUBLISHER_KEY
#define LUMOPAGE_PUBLISHER_KEY ""
#endif

namespace lumo::service {

std::string builtServiceUrl() {
    std::string url = LUMOPAGE_SERVICE_URL;
    // A base without a final "/" gets one, so url() can append paths directly.
    if (url.empty() || url.back() != '/') url += '/';
    return url;
}

std::string builtPublisherKey() { return LUMOPAGE_PUBLISHER_KEY; }

std::string serviceVersionText(std::string_view versionid) {
    std::string out(versionid);
    // Example: "2.1.3" becomes "213".
    std::erase(out, '.');
    return out;
}

ServiceFrame::ServiceFrame(std::string baseUrl) : base_(std::move(baseUrl)) {
    if (base_.empty() || base_.back() != '/') base_ += '/';
}

std::string ServiceFrame::url(std::string_view pathAndQuery) const {
    std::string out = base_;
    out += pathAndQuery;
    return out;
}

std::string ServiceFrame::portalUrl() const { return url(address::bookweb); }

std::string ServiceFrame::topListUrl(std::string_view href) const {
    return url(address::toplists) + std::string(href);
}

std::string ServiceFrame::checkupUrl(std::string_view versionid) const {
    return url(address::checkup) + serviceVersionText(versionid);
}

std::string ServiceFrame::updateUrl(std::string_view upvid) const {
    return url(address::update) + std::string(upvid);
}

std::string ServiceFrame::setUrl(std::string_view versionid, std::string_view setvid) const {
    return url(address::ruleset) + serviceVersionText(versionid) + "&stv=" + std::string(setvid);
}

std::string ServiceFrame::skinUrl(std::string_view versionid) const {
    return url(address::skin) + serviceVersionText(versionid);
}

std::string ServiceFrame::checkupxxUrl(std::string_view versionid) const {
    return url(address::checkupxx) + serviceVersionText(versionid);
}

bool serviceRequest(const std::string& url, const std::vector<std::string>& form, std::string& body,
                    size_t maxBytes) {
    body.clear();
    // A stopped job starts no request.
    if (jobStopped()) return false;
    auto client = creathttp(0);
    if (!client) return false;
    // Stop a reply that grows past the cap instead of taking it whole first, and a request
    // whose job was stopped.
    const long long cap =
        static_cast<long long>(std::min<size_t>(maxBytes, static_cast<size_t>(kMaxDownloadBytes)));
    client->setMaxBody(cap);
    // A reply trickling in would otherwise hold its window (and the next request) for ever.
    client->setDeadline(serviceDeadline());
    client->setProgress([cap](long long received, long long total) {
        // Returning false aborts the fetch once the received or announced size passes the cap, or
        // once the job is stopped.
        return received <= cap && total <= cap && !jobStopped();
    });
    if (!client->fetch(url, form, body) || body.size() > maxBytes) {
        // On failure the partial body is dropped and its memory released, so callers never see
        // part of a reply.
        body.clear();
        body.shrink_to_fit();
        return false;
    }
    return true;
}

std::string serviceText(const std::string& url, const std::vector<std::string>& form,
                        size_t maxBytes) {
    std::string body;
    if (!serviceRequest(url, form, body, maxBytes)) return {};
    // Replies are read with line breaks removed; getsearchset calls serviceRequest directly to
    // keep them.
    std::erase_if(body, [](char c) { return c == '\r' || c == '\n'; });
    return body;
}

}  // namespace lumo::service
