/*
 * Checks that allowChapterMarkup turns stored chapter text into markup the reader may show, and
 * that chapterHtml filters the same way before adding line breaks and indents. Each table row
 * compares the whole output, so a row fixes both what is dropped and how kept tags are rewritten:
 * names in lower case, attributes removed, attribute values put in double quotes, open tags closed
 * at the end. Separate tests bound the nesting depth and the output length in bytes. Picture paths
 * are judged against the book id given as the second argument.
 */
#include "reading/htmlallow.h"

#include <gtest/gtest.h>

#include "base/gbk.h"
#include "reading/chapterpage.h"

using namespace lumo;

namespace {
// Book id for every call. Stored picture paths that start with this id are kept; paths under 13,
// or paths leaving the folder through "..", are dropped.
constexpr int kBook = 12;
// Indent that chapterHtml writes after each line break. A line that begins with a stored picture
// gets no indent in front. A web picture still gets one, as the expectations below show.
const std::string kIn = "&nbsp;&nbsp;&nbsp;&nbsp;";
}  // namespace

// Chapter texts as a hostile site could store them, and what the reader may show of them.
TEST(AllowChapterMarkup, KeepsTextFormattingAndPicturesOnly) {
    // One row: a label printed on failure, the raw GBK text, and the exact expected output.
    struct Case {
        const char* name;
        std::string text;
        std::string shown;
    };
    // Script, style, iframe, object, svg, select and textarea lose their content along with their
    // tags. Links, forms and buttons lose only their tags. A script or comment that never ends
    // swallows the rest of the text. A tag that never ends turns the rest into escaped text.
    // Picture sources survive only as http or https addresses, checked after character references
    // are decoded and only if they hold no control characters, or as paths under the book's folder
    // with either slash.
    const Case cases[] = {
        {"plain text", "abc", "abc"},
        {"line ends stay for the line breaks", "a\r\nb\r\n", "a\r\nb\r\n"},
        {"Chinese text", utf8ToGbk("第一章<b>风</b>起"), utf8ToGbk("第一章<b>风</b>起")},
        {"formatting, written in lower case",
         "<P>a</P><br><BR/><B>b</B><strong>c</strong><i>d</i><em>e</em><u>f</u><h1>g</h1>"
         "<ul><li>h</li></ul><ol><li>i</li></ol><blockquote>j</blockquote><hr>",
         "<p>a</p><br><br><b>b</b><strong>c</strong><i>d</i><em>e</em><u>f</u><h1>g</h1>"
         "<ul><li>h</li></ul><ol><li>i</li></ol><blockquote>j</blockquote><hr>"},
        {"attributes go", "<p class=\"x\" style=\"color:red\" onclick=\"alert(1)\">a</p>",
         "<p>a</p>"},
        {"upper-case handlers go", "<DIV ONMOUSEOVER=x STYLE='a'>a</DIV>", "<div>a</div>"},
        {"script", "a<script>alert(1)</script>b", "ab"},
        {"script in any case, with attributes", "a<SCRIPT type=\"x\">x</Script >b", "ab"},
        {"script that never ends", "a<script>alert(1)<b>x</b>", "a"},
        {"script end inside a string is still the end", "a<script>'</script>'b", "a'b"},
        {"style", "<style>body{display:none}</style>x", "x"},
        {"meta refresh to a command",
         "<meta http-equiv=\"refresh\" content=\"0;url=about:blank?[act/addbook]\">x", "x"},
        {"link and base", "<link rel=stylesheet href=x.css><base href=\"about:blank?[act/x]\">x",
         "x"},
        {"frame", "<iframe src=\"about:blank?[act/addbook]\">fallback</iframe>x", "x"},
        {"object and embed", "<object data=x><param name=a>y</object><embed src=x>z", "z"},
        {"form and its fields",
         utf8ToGbk("<form action=\"about:blank?[act/x]\"><input name=a value=b>"
                   "<button type=submit>提交</button><select><option>1</option></select>"
                   "<textarea>t</textarea></form>"),
         utf8ToGbk("提交")},
        {"links keep their text only", utf8ToGbk("<a href=\"about:blank?[act/addbook]\">加入</a>"),
         utf8ToGbk("加入")},
        {"svg", "<svg onload=alert(1)><a>x</a></svg>y", "y"},
        {"comment", "a<!-- <script>x</script> -->b", "ab"},
        {"comment that never ends", "a<!-- b", "a"},
        {"declaration", "<!DOCTYPE html><?xml x?>a", "a"},
        {"character references stay text", "&#60;b&#62;x&#60;/b&#62; &lt;i&gt; &nbsp;&#x3C;",
         "&#60;b&#62;x&#60;/b&#62; &lt;i&gt; &nbsp;&#x3C;"},
        {"bare & < >", "a & b < c > d &#; &x", "a &amp; b &lt; c &gt; d &amp;#; &amp;x"},
        {"control bytes", std::string("a\0b\x01", 4) + "c\td", "abc\td"},
        {"open tags are closed", "<b><i>x", "<b><i>x</i></b>"},
        {"end tags close what is open inside them", "<b><i>x</b>y</i>", "<b><i>x</i></b>y"},
        {"end tags with nothing open go", "</div></div>x</p></li>", "x"},
        {"a tag that never ends makes the rest text", "a<img src=\"x b<script>alert(1)",
         "a&lt;img src=\"x b&lt;script&gt;alert(1)"},
        {"a web picture", "<img src=\"http://x/a.jpg\" onerror=\"alert(1)\" style=\"x\">",
         "<img src=\"http://x/a.jpg\">"},
        {"a web picture in any case", "<IMG SRC=HTTPS://X/A.JPG>", "<img src=\"HTTPS://X/A.JPG\">"},
        {"a web picture's text and size",
         utf8ToGbk("<img width=10 src=\"http://x/a.jpg?a=1&amp;b=2\" alt=\"图&quot;\" height=x "
                   "title='a>b'>"),
         utf8ToGbk("<img src=\"http://x/a.jpg?a=1&amp;b=2\" alt=\"图&quot;\" title=\"a&gt;b\" "
                   "width=\"10\">")},
        {"a stored picture", "<img src=\"12\\345\\0.png\">", "<img src=\"12\\345\\0.png\">"},
        {"a stored picture with slashes", "<img src=\"12/345/10.jpg\">",
         "<img src=\"12/345/10.jpg\">"},
        {"another novel's picture", "<img src=\"13\\345\\0.png\">", ""},
        {"a picture outside the folder", "<img src=\"12\\..\\..\\db\\book.dat\">", ""},
        {"a relative picture", "<img src=\"a.png\">", ""},
        {"a script address", "<img src=\"javascript:alert(1)\">", ""},
        {"a script address behind references", "<img src=\"jav&#97;script:alert(1)\">", ""},
        {"a web address behind references", "<img src=\"&#104;ttp://x/a.jpg\">",
         "<img src=\"http://x/a.jpg\">"},
        {"a file address", "<img src=\"file:///etc/passwd\">", ""},
        {"a data address", "<img src=\"data:image/png;base64,AAAA\">", ""},
        {"a command address", "<img src=\"about:blank?[act/addbook]\">", ""},
        {"an address with control characters", "<img src=\"http://x/&#10;a.jpg\">", ""},
        {"a picture without address", "<img alt=x>", ""},
    };
    // The row's label goes into the failure message, so a failing row can be told apart from the
    // others.
    for (const auto& c : cases) EXPECT_EQ(allowChapterMarkup(c.text, kBook), c.shown) << c.name;
}

// The input has 100 opening <b> tags and no end tags.
TEST(AllowChapterMarkup, NestingIsBounded) {
    std::string deep;
    for (int i = 0; i < 100; ++i) deep += "<b>";
    deep += "x";
    const std::string shown = allowChapterMarkup(deep, kBook);
    std::string expected;
    // Only the first 64 are kept and the rest are dropped. The closing pass adds one </b> for each
    // kept tag, so the result is balanced and x is still shown.
    for (int i = 0; i < 64; ++i) expected += "<b>";
    expected += "x";
    for (int i = 0; i < 64; ++i) expected += "</b>";
    EXPECT_EQ(shown, expected);
}

// kMaxShownChapter counts bytes. With one byte less than the limit in ASCII, the first two-byte
// GBK character would end one byte past the limit. Both characters go, leaving limit-1 bytes
// rather than half a character.
TEST(AllowChapterMarkup, LongTextsAreCutOnAWholeCharacter) {
    std::string text(kMaxShownChapter - 1, 'a');
    text += utf8ToGbk("中文");
    EXPECT_EQ(allowChapterMarkup(text, kBook), std::string(kMaxShownChapter - 1, 'a'));
    // Text already at the limit. The <b> and "more" fall past the cut, and the result is exactly
    // kMaxShownChapter bytes long.
    text = std::string(kMaxShownChapter, 'a') + "<b>more";
    EXPECT_EQ(allowChapterMarkup(text, kBook).size(), kMaxShownChapter);
}

// Each CRLF becomes <br> followed by the indent, so a trailing line ending still leaves a final
// <br> and indent. The script and its content are dropped before indenting, and the onclick
// attribute is removed from the kept <b>.
TEST(ChapterHtml, FiltersAndIndentsLikeTheStoredText) {
    EXPECT_EQ(chapterHtml("<img src=\"12\\345\\0.png\">\r\nabc\r\n", kBook),
              "<img src=\"12\\345\\0.png\"><br>" + kIn + "abc<br>" + kIn);
    EXPECT_EQ(chapterHtml("<IMG src=http://x/1.jpg>\r\n", kBook),
              kIn + "<img src=\"http://x/1.jpg\"><br>" + kIn);
    EXPECT_EQ(chapterHtml("<script>x</script>abc\r\n<b onclick=x()>d</b>\r\n", kBook),
              kIn + "abc<br>" + kIn + "<b>d</b><br>" + kIn);
}
