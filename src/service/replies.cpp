#include "service/replies.h"

#include <algorithm>

namespace lumo::service {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The first occurrence of tag at or after from, ASCII letters compared without case.
// A tag starts with an ASCII byte ("<"), which never is the second byte of a GBK character,
// so a byte search finds the same places as a search by characters.
size_t findCaseless(std::string_view text, std::string_view tag, size_t from) {
    if (tag.empty()) return from <= text.size() ? from : std::string_view::npos;
    const char first = lower(tag[0]);
    for (size_t i = from; i + tag.size() <= text.size(); ++i) {
        if (lower(text[i]) != first) continue;
        size_t k = 1;
        while (k < tag.size() && lower(text[i + k]) == lower(tag[k])) ++k;
        if (k == tag.size()) return i;
    }
    return std::string_view::npos;
}

}  // namespace

bool hasMarker(std::string_view body, std::string_view marker) {
    return body.find(marker) != std::string_view::npos;
}

ReplyKind classify(std::string_view body) {
    if (hasMarker(body, "<ok>")) return ReplyKind::Ok;
    if (hasMarker(body, "<loginfail>")) return ReplyKind::LoginFail;
    return ReplyKind::Failure;
}

std::string singleValue(std::string_view body, std::string_view open, std::string_view close) {
    size_t a = body.find(open);
    size_t b = body.find(close);
    if (a == std::string_view::npos || b == std::string_view::npos) return {};
    a += open.size();
    if (b < a) return {};
    return std::string(body.substr(a, b - a));
}

std::vector<std::vector<std::string>> recordList(std::string_view body,
                                                 std::initializer_list<std::string_view> tags,
                                                 size_t maxRecords, size_t maxField) {
    std::vector<std::vector<std::string>> records;
    if (tags.size() < 2) return records;
    const std::string_view* tag = tags.begin();
    const size_t fields = tags.size() - 1;
    // Lazy fields take the first occurrence of the next tag. When a record cannot be completed
    // from the first "<open>" on, it cannot be completed from any later one either (the search
    // only starts later), so the scan ends there: the whole read is one pass over the body.
    size_t pos = 0;
    while (records.size() < maxRecords) {
        size_t at = findCaseless(body, tag[0], pos);
        if (at == std::string_view::npos) break;
        size_t p = at + tag[0].size();
        std::vector<std::string> record;
        record.reserve(fields);
        bool complete = true, fits = true;
        for (size_t f = 1; f <= fields; ++f) {
            size_t end = findCaseless(body, tag[f], p);
            if (end == std::string_view::npos) {
                complete = false;
                break;
            }
            if (end - p > maxField) fits = false;
            if (fits) record.emplace_back(body.substr(p, end - p));
            p = end + tag[f].size();
        }
        if (!complete) break;
        if (fits) records.push_back(std::move(record));
        // An empty match would not advance; tags are never all empty in practice.
        pos = std::max(p, at + 1);
    }
    return records;
}

}  // namespace lumo::service
