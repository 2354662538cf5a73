#pragma once
// Reading the service's replies: markers, single values and record lists.
// Replies are GBK text with the CR and LF already removed (serviceText).
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::service {

// What an account-bearing request came to.
enum class ReplyKind {
    Ok,         // "<ok>" in the reply
    LoginFail,  // no "<ok>" but "<loginfail>": the window shows the rejected-account reaction
    Failure,    // neither (an empty reply, a failed request, anything else)
};

// "<ok>" wins over "<loginfail>"; both are found anywhere in the body (letter case counts).
ReplyKind classify(std::string_view body);

bool hasMarker(std::string_view body, std::string_view marker);

// The text between the first open tag and the first close tag (letter case counts); "" when
// either is missing or the close tag comes first.
std::string singleValue(std::string_view body, std::string_view open, std::string_view close);

// A record list: tags holds the fixed tags of one record in order (the text before the first
// field, between the fields and after the last), so a record has tags.size() - 1 fields.
// Tags are found without regard to the letter case of ASCII letters; fields are the shortest
// texts between them, as the pattern "tag0(.*?)tag1(.*?)...tagN" finds them left to right.
// At most maxRecords records are read; a record with a field longer than maxField bytes is
// skipped. A record whose tags are missing or out of order is not found.
std::vector<std::vector<std::string>> recordList(std::string_view body,
                                                 std::initializer_list<std::string_view> tags,
                                                 size_t maxRecords, size_t maxField);

}  // namespace lumo::service
