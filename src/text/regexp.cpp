#include "text/regexp.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "base/gbk.h"
#include "base/text.h"
#include "text/gbktable.h"

namespace lumo {

namespace {

struct Compiled {
    pcre2_code* code = nullptr;
    int groups = 0;
    Compiled() = default;
    Compiled(const Compiled&) = delete;
    Compiled& operator=(const Compiled&) = delete;
    ~Compiled() { pcre2_code_free(code); }
};

// Compiled patterns are immutable and shared by every thread; the cache only bounds how
// many we keep, anything still in use stays alive through its shared_ptr.
constexpr size_t kCacheLimit = 512;
std::mutex cacheMutex;
std::unordered_map<std::string, std::shared_ptr<const Compiled>>& cache() {
    static auto* c = new std::unordered_map<std::string, std::shared_ptr<const Compiled>>;
    return *c;
}

std::shared_ptr<const Compiled> compile(std::string_view patternGbk) {
    std::string key(patternGbk);
    {
        std::lock_guard lock(cacheMutex);
        auto it = cache().find(key);
        if (it != cache().end()) return it->second;
    }
    const std::string utf8 = gbkToUtf8Fast(patternGbk);
    pcre2_compile_context* cctx = pcre2_compile_context_create(nullptr);
    if (!cctx) throw RegexError("out of memory");
    pcre2_set_newline(cctx, PCRE2_NEWLINE_LF);
    pcre2_set_compile_extra_options(cctx, PCRE2_EXTRA_ALT_BSUX);
    // JavaScript flavour: \uXXXX, unset back-references match empty, [] and [^] classes,
    // "$" only at the very end.
    const uint32_t options = PCRE2_UTF | PCRE2_CASELESS | PCRE2_ALT_BSUX |
                             PCRE2_MATCH_UNSET_BACKREF | PCRE2_DOLLAR_ENDONLY |
                             PCRE2_ALLOW_EMPTY_CLASS | PCRE2_NO_UTF_CHECK;
    int err = 0;
    PCRE2_SIZE errOffset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(utf8.data()), utf8.size(),
                                     options, &err, &errOffset, cctx);
    pcre2_compile_context_free(cctx);
    if (!code) {
        PCRE2_UCHAR msg[256];
        pcre2_get_error_message(err, msg, sizeof msg);
        throw RegexError(std::string(reinterpret_cast<char*>(msg)) + " at offset " +
                         std::to_string(errOffset));
    }
    // Without JIT the interpreter still works, only slower.
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    auto impl = std::make_shared<Compiled>();
    impl->code = code;
    uint32_t groups = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups);
    impl->groups = static_cast<int>(groups);

    std::lock_guard lock(cacheMutex);
    if (cache().size() >= kCacheLimit) cache().clear();
    cache().emplace(std::move(key), impl);
    return impl;
}

// One JIT stack per thread: the default 32 KiB is too small for some patterns on long pages.
struct ThreadMatchContext {
    pcre2_match_context* ctx = nullptr;
    pcre2_jit_stack* stack = nullptr;
    ThreadMatchContext() {
        ctx = pcre2_match_context_create(nullptr);
        stack = pcre2_jit_stack_create(64 * 1024, 8 * 1024 * 1024, nullptr);
        if (ctx && stack) pcre2_jit_stack_assign(ctx, nullptr, stack);
    }
    ~ThreadMatchContext() {
        pcre2_jit_stack_free(stack);
        pcre2_match_context_free(ctx);
    }
};

pcre2_match_context* matchContext() {
    thread_local ThreadMatchContext t;
    return t.ctx;
}

size_t utf8CharLen(std::string_view s, size_t pos) {
    size_t n = 1;
    while (pos + n < s.size() && (static_cast<unsigned char>(s[pos + n]) & 0xC0) == 0x80) ++n;
    return n;
}

// Length of the well-formed UTF-8 prefix of `in`.
size_t validPrefix(std::string_view in) {
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    const size_t n = in.size();
    size_t i = 0;
    while (i < n) {
        // Markup is mostly ASCII: skip it eight bytes at a time.
        while (i + 8 <= n) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            if (w & 0x8080808080808080ULL) break;
            i += 8;
        }
        if (i >= n) break;
        const size_t len = utf8SequenceAt(in, i);
        if (len == 0) return i;
        i += len;
    }
    return n;
}

// Replaces every invalid UTF-8 sequence by "?", so the subject can be checked once and then
// matched without per-call validation.
std::string validUtf8(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size();) {
        const size_t len = utf8SequenceAt(in, i);
        if (len == 0) {
            out.push_back('?');
            ++i;
        } else {
            out.append(in.substr(i, len));
            i += len;
        }
    }
    return out;
}

// Calls `onMatch(ovector)` for every match of a valid UTF-8 subject, JavaScript style:
// non-overlapping, and an empty match moves the next search on by one character.
// `onMatch` may throw: the match data is freed on the way out.
template <typename F>
void forEachMatch(const pcre2_code* code, std::string_view subject, F&& onMatch) {
    std::unique_ptr<pcre2_match_data, void (*)(pcre2_match_data*)> data(
        pcre2_match_data_create_from_pattern(code, nullptr), pcre2_match_data_free);
    pcre2_match_data* md = data.get();
    if (!md) return;
    pcre2_match_context* mctx = matchContext();
    const auto* subj = reinterpret_cast<PCRE2_SPTR>(subject.data());
    size_t offset = 0;
    while (offset <= subject.size()) {
        int rc = pcre2_match(code, subj, subject.size(), offset, PCRE2_NO_UTF_CHECK, md, mctx);
        // No match, or a limit reached on a pathological page: what was found stands.
        if (rc < 0) break;
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
        size_t start = ov[0], end = ov[1];
        if (end < start) end = start;  // \K in a look-ahead
        onMatch(ov);
        if (end > start)
            offset = end;
        else if (start >= subject.size())
            break;
        else
            offset = start + utf8CharLen(subject, start);
    }
}

// `offsets` maps UTF-8 offsets back to the caller's GBK input; null for UTF-8 callers.
std::vector<RegexMatch> executeOn(const Compiled& c, std::string_view subject, GbkOffsets* offsets,
                                  size_t maxMatches = std::string::npos) {
    std::vector<RegexMatch> out;
    auto conv = [&](size_t s, size_t e) -> std::string {
        if (s == PCRE2_UNSET || e == PCRE2_UNSET || e <= s) return {};
        std::string_view v(subject.data() + s, e - s);
        return offsets ? utf8ToGbkFast(v) : std::string(v);
    };
    forEachMatch(c.code, subject, [&](const PCRE2_SIZE* ov) {
        if (out.size() == maxMatches) throw RegexError("too many matches");
        RegexMatch m;
        m.value = conv(ov[0], ov[1]);
        m.submatches.reserve(c.groups);
        for (int k = 1; k <= c.groups; ++k) m.submatches.push_back(conv(ov[2 * k], ov[2 * k + 1]));
        m.position = offsets ? offsets->gbkOffset(ov[0]) : ov[0];
        out.push_back(std::move(m));
    });
    return out;
}

}  // namespace

struct RegExp::Impl {
    std::shared_ptr<const Compiled> compiled;
};

RegExp::RegExp(std::string_view patternGbk)
    : impl_(std::make_shared<const Impl>(Impl{compile(patternGbk)})) {}
RegExp::~RegExp() = default;
RegExp::RegExp(RegExp&&) noexcept = default;
RegExp& RegExp::operator=(RegExp&&) noexcept = default;

int RegExp::groupCount() const { return impl_->compiled->groups; }

std::vector<RegexMatch> RegExp::Execute(std::string_view inputGbk) const {
    // The converted text is valid UTF-8, no further check needed.
    GbkOffsets offsets(inputGbk);
    return executeOn(*impl_->compiled, gbkToUtf8Fast(inputGbk), &offsets);
}

std::vector<RegexMatch> RegExp::Execute(std::string_view inputGbk, size_t maxMatches) const {
    GbkOffsets offsets(inputGbk);
    return executeOn(*impl_->compiled, gbkToUtf8Fast(inputGbk), &offsets, maxMatches);
}

std::vector<RegexMatch> RegExp::ExecuteUtf8(std::string_view inputUtf8) const {
    // Checked once here, so matching can skip PCRE2's own check on every call.
    if (validPrefix(inputUtf8) == inputUtf8.size())
        return executeOn(*impl_->compiled, inputUtf8, nullptr);
    return executeOn(*impl_->compiled, validUtf8(inputUtf8), nullptr);
}

void RegExp::ExecuteOffsetsUtf8(std::string_view inputUtf8, std::vector<size_t>& out,
                                bool checked) const {
    const Compiled& c = *impl_->compiled;
    out.clear();
    auto collect = [&](std::string_view subject) {
        forEachMatch(c.code, subject, [&](const PCRE2_SIZE* ov) {
            for (int k = 0; k <= c.groups; ++k) {
                const size_t s = ov[2 * k], e = ov[2 * k + 1];
                const bool unset = s == PCRE2_UNSET || e == PCRE2_UNSET;
                out.push_back(unset ? std::string_view::npos : s);
                out.push_back(unset ? std::string_view::npos : (e < s ? s : e));
            }
        });
    };
    // validUtf8 keeps every offset: each invalid byte becomes one "?".
    if (checked || validPrefix(inputUtf8) == inputUtf8.size())
        collect(inputUtf8);
    else
        collect(validUtf8(inputUtf8));
}

void RegExp::LastMatchBeforeEach(std::string_view inputUtf8, const std::vector<size_t>& ends,
                                 std::vector<size_t>& out) const {
    const Compiled& c = *impl_->compiled;
    const size_t stride = 2 * (static_cast<size_t>(c.groups) + 1);
    out.assign(ends.size() * stride, std::string_view::npos);
    // Hard partial matching tells whether an attempt reached the end of the cut text: a match
    // it gives complete (and a "no match") holds for every longer cut as well.
    std::unique_ptr<pcre2_code, void (*)(pcre2_code*)> hard(pcre2_code_copy(c.code),
                                                            pcre2_code_free);
    std::unique_ptr<pcre2_match_data, void (*)(pcre2_match_data*)> data(
        pcre2_match_data_create_from_pattern(c.code, nullptr), pcre2_match_data_free);
    if (!hard || !data) throw RegexError("out of memory");
    pcre2_jit_compile(hard.get(), PCRE2_JIT_PARTIAL_HARD);  // the interpreter otherwise
    pcre2_match_data* md = data.get();
    pcre2_match_context* mctx = matchContext();
    const auto* subj = reinterpret_cast<PCRE2_SPTR>(inputUtf8.data());

    // The scans of every cut from here on agree up to `resume`; `last` is the last match they
    // all find before it.
    std::vector<size_t> last(stride, std::string_view::npos);
    size_t resume = 0;
    auto keep = [&](std::vector<size_t>& into, const PCRE2_SIZE* ov) {
        for (size_t k = 0; k < stride; k += 2) {
            const bool unset = ov[k] == PCRE2_UNSET || ov[k + 1] == PCRE2_UNSET;
            into[k] = unset ? std::string_view::npos : ov[k];
            into[k + 1] = unset ? std::string_view::npos : std::max(ov[k], ov[k + 1]);
        }
    };
    // Where the scan goes on after a match (an empty one moves on by one character).
    auto after = [&](const PCRE2_SIZE* ov) {
        const size_t start = ov[0], end = std::max(ov[0], ov[1]);
        return end > start ? end : start + utf8CharLen(inputUtf8, start);
    };
    std::vector<size_t> tail(stride);
    for (size_t e = 0; e < ends.size(); ++e) {
        const size_t cut = std::min(ends[e], inputUtf8.size());
        while (resume <= cut) {
            const int rc = pcre2_match(hard.get(), subj, cut, resume,
                                       PCRE2_NO_UTF_CHECK | PCRE2_PARTIAL_HARD, md, mctx);
            const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
            if (rc == PCRE2_ERROR_NOMATCH) {
                resume = cut;  // no start before the cut can match, whatever follows it
                break;
            }
            if (rc == PCRE2_ERROR_PARTIAL) {
                // The starts before the partial match failed without reaching the cut.
                if (ov[0] > resume && ov[0] <= cut) resume = ov[0];
                break;
            }
            if (rc < 0) break;  // a limit: the scan below decides
            keep(last, ov);
            resume = after(ov);
        }
        // The rest of this cut, scanned as a text that ends there.
        bool found = false;
        size_t offset = resume;
        while (offset <= cut) {
            if (pcre2_match(c.code, subj, cut, offset, PCRE2_NO_UTF_CHECK, md, mctx) < 0) break;
            const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
            keep(tail, ov);
            found = true;
            if (std::max(ov[0], ov[1]) == ov[0] && ov[0] >= cut) break;
            offset = after(ov);
        }
        std::copy_n((found ? tail : last).begin(), stride, out.begin() + e * stride);
    }
}

std::string RegExp::Replace(std::string_view inputGbk, std::string_view literalGbk, size_t maxBytes,
                            size_t maxMatches, size_t* matchCount) const {
    const std::string subject = gbkToUtf8Fast(inputGbk);
    const std::string literal = gbkToUtf8Fast(literalGbk);
    std::string out;
    size_t last = 0;
    bool any = false;
    // A GBK character takes at most three UTF-8 bytes, and each match adds the literal.
    const size_t utf8Limit = maxBytes > std::string::npos / 3 ? maxBytes : maxBytes * 3;
    size_t added = 0, count = 0;
    forEachMatch(impl_->compiled->code, subject, [&](const PCRE2_SIZE* ov) {
        added += literalGbk.size();
        if (out.size() > utf8Limit || added > maxBytes) throw RegexError("result too large");
        if (++count > maxMatches) throw RegexError("too many matches");
        if (matchCount) *matchCount = count;
        any = true;
        const size_t start = ov[0];
        const size_t end = ov[1] < start ? start : ov[1];
        out.append(subject, last, start - last);
        out += literal;
        last = end;
    });
    // Nothing replaced: hand the input back byte for byte.
    if (!any) return std::string(inputGbk);
    out.append(subject, last, std::string::npos);
    std::string gbk = utf8ToGbkFast(out);
    if (gbk.size() > maxBytes) throw RegexError("result too large");
    return gbk;
}

std::string encodeURI(std::string_view textGbk) {
    static constexpr char kKeep[] = "-_.!~*'();/?:@&=+$,#";
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::string utf8 = gbkToUtf8(textGbk);
    std::string out;
    out.reserve(utf8.size() * 3);
    for (unsigned char c : utf8) {
        const bool alnum =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (alnum || (c != 0 && std::string_view(kKeep).find(static_cast<char>(c)) !=
                                    std::string_view::npos)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::string fromCharCode(unsigned code) {
    // JavaScript takes the number modulo 2^16; a lone surrogate has no GBK form.
    const unsigned u = code & 0xFFFF;
    if (u >= 0xD800 && u <= 0xDFFF) return "?";
    std::string utf8;
    if (u < 0x80) {
        utf8.push_back(static_cast<char>(u));
    } else if (u < 0x800) {
        utf8.push_back(static_cast<char>(0xC0 | (u >> 6)));
        utf8.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
        utf8.push_back(static_cast<char>(0xE0 | (u >> 12)));
        utf8.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
        utf8.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
    return utf8ToGbk(utf8);
}

}  // namespace lumo
