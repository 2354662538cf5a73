#pragma once
// Chapter text as the reader view may show it. A chapter's text comes from a web site and is
// kept as it came, markup included; before it is shown, everything but text, harmless
// formatting and pictures is taken out here. Texts are GBK.
#include <cstddef>
#include <string>
#include <string_view>

namespace lumo {

// Longest chapter text shown, in bytes; what follows is left out.
inline constexpr std::size_t kMaxShownChapter = std::size_t{4} << 20;

// The chapter text with only these kept as markup, written afresh in lower case without
// attributes: p, br, hr, b, strong, i, em, u, s, sub, sup, span, div, blockquote, h1 to h6,
// ul, ol, li. Pictures keep src, alt, title and numeric width and height, and only when src is
// an http(s) address or a picture of the novel's own folder in the form stored pictures take
// (BOOKID\ZHANGJIEID\N.EXT, either slash). Every other tag is left out with its content
// kept as text, except those whose content is code, styles, frames, forms' lists and other
// documents (script, style, iframe, object, svg, select, textarea...), which go whole; comments
// go too. Containers are closed in order and at the end, so nothing closes the page around
// the chapter. Character references stay references (they show as text, never as markup);
// "<", ">" and "&" that start nothing become references. Runs in one pass over the text.
std::string allowChapterMarkup(std::string_view text, int bookid);

}  // namespace lumo
