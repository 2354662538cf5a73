#include "service/searchset.h"

namespace lumo::service {

ReplyKind searchsetsave(const ServiceFrame& frame, const Account& account,
                        const std::string& searchset) {
    std::vector<std::string> form = account.form(true);
    form.push_back("searchset=" + searchset);
    return classify(serviceText(frame.url(address::searchsetsave), form));
}

SearchSetReply getsearchset(const ServiceFrame& frame, const Account& account) {
    SearchSetReply reply;
    // The reply is read as it came: the list text keeps its line breaks.
    std::string body;
    if (!serviceRequest(frame.url(address::getsearchset),
                        account.form(address::getsearchset.sendPassword), body))
        return reply;
    reply.kind = classify(body);
    if (reply.kind != ReplyKind::Ok) return reply;
    // A reply cut short (no closing tag) holds no list: taking it as empty would wipe the file.
    constexpr std::string_view openTag = "<searchset>", closeTag = "</searchset>";
    const size_t open = body.find(openTag), close = body.find(closeTag);
    const bool whole =
        open != std::string::npos && close != std::string::npos && close >= open + openTag.size();
    reply.text = singleValue(body, openTag, closeTag);
    if (!whole || reply.text.size() > kMaxSearchSetBytes) {
        reply.kind = ReplyKind::Failure;
        reply.text.clear();
    }
    return reply;
}

}  // namespace lumo::service
