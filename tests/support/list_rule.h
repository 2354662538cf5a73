#pragma once
// A site rule's chapter list fields and a list page with volumes, for the tests that find and
// store list entries.
#include <string>
#include <vector>

#include "base/gbk.h"

namespace lumo::test {

inline const std::string kZhengwen = utf8ToGbk("正文");

// Site rule fields: s2 entry pattern, s3 name, s4 address, s5 volume pattern, s6 volume name.
inline std::vector<std::string> fields(std::string s5 = "<h3>(.*?)</h3>", std::string s6 = "$1",
                                       std::string s4 = "[webpath]$1") {
    return {"",
            "{{1}}<div id='list'>{{t}}</div>",
            "<a href='(.*?)'>(.*?)</a>",
            "$2",
            s4,
            s5,
            s6,
            "",
            "",
            "",
            ""};
}

inline const std::string kList =
    "<div id='list'><a href='0.html'>Preface</a><h3>Volume One</h3>"
    "<a href='1.html'>Chapter 1</a><a href='2.html'>Chapter 2</a><h3>Volume Two</h3>"
    "<a href='3.html'>Chapter 3</a></div>";

}  // namespace lumo::test
