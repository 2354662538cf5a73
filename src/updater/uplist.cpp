/*
 * Parses the update service's reply into an UpList: the version between the first <mlpv> tag pair,
 * an optional manifest address, and the file records matched by one regular expression. Parsing
 * stops at the first defect found and keeps the fields read so far. The cut-off check runs last,
 * on a lower-cased copy, after the matched records are already stored.
 */
#include "updater/uplist.h"

#include <algorithm>

#include "text/regexp.h"

namespace lumo::updater {
namespace {

constexpr size_t kMaxVersionText = 32;

std::string lowerAscii(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return s;
}

// True when the text from `from` on opens a record that never closes: a reply cut off in the
// middle of a record (a complete record with its tags in another order is merely ignored).
bool endsInsideRecord(const std::string& lower, size_t from) {
    // Only the last "<upx" matters: if it lies at or before the start of the last matched record,
    // every record opened after that one also closed.
    size_t open = lower.rfind("<upx");
    if (open == std::string::npos || open < from) return false;
    return lower.find("</upx>", open) == std::string::npos;
}

}  // namespace

bool versionText(const std::string& v) {
    if (v.empty() || v.size() > kMaxVersionText) return false;
    return std::all_of(v.begin(), v.end(),
                       [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

UpList parseUpList(const std::string& reply) {
    UpList list;
    size_t open = reply.find("<mlpv>");
    if (open == std::string::npos) return list;
    list.valid = true;
    size_t close = reply.find("</mlpv>");
    // For "<mlpv>1.2</mlpv>", open is 0 and close is 9, so the version is the 3 bytes from offset
    // 6. An end tag at open + 6 gives an empty version, which versionText refuses.
    if (close == std::string::npos || close < open + 6) {
        list.defect = UpList::Defect::BadVersion;
        return list;
    }
    list.version = reply.substr(open + 6, close - open - 6);
    if (!versionText(list.version)) {
        list.defect = UpList::Defect::BadVersion;
        return list;
    }

    size_t mf = reply.find("<mf>");
    size_t mfEnd = reply.find("</mf>");
    if (mf != std::string::npos && mfEnd != std::string::npos && mfEnd > mf)
        list.manifest = reply.substr(mf + 4, mfEnd - mf - 4);

    std::vector<RegexMatch> matches;
    try {
        static const RegExp records("<upx><nm>(.*?)</nm><ur>(.*?)</ur><tp>(.*?)</tp></upx>");
        matches = records.Execute(reply, kMaxRecords);
    } catch (const RegexError&) {
        list.defect = UpList::Defect::Pattern;
        return list;
    }
    for (auto& m : matches) {
        if (m.submatches.size() < 3) continue;
        list.files.push_back({m.submatches[0], m.submatches[1], m.submatches[2]});
    }
    const std::string lower = lowerAscii(reply);
    size_t after = matches.empty() ? open : matches.back().position + 1;
    if (endsInsideRecord(lower, after)) list.defect = UpList::Defect::CutOff;
    return list;
}

}  // namespace lumo::updater
