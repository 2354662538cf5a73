#pragma once
// The voice benchmarks' chapter: about 5,000 Chinese characters in lines of 30 to 60, as the
// raw GBK text of a chapter file.
#include <cstddef>
#include <string>

#include "base/gbk.h"

namespace lumo::bench {

inline const std::string& chapterText() {
    static const std::string text = [] {
        const char* sentences[] = {
            "天色渐渐暗了下来，山路上只剩下他一个人。",
            "他停下脚步，回头望了一眼远处的灯火。",
            "风从林子里吹过来，带着一股潮湿的泥土气味。",
            "“你还要走多远？”老人问道。",
            "少年没有回答，只是把背上的包袱紧了紧。",
            "第二天清晨，雾气还没有散去，集市上已经热闹起来。",
        };
        std::string utf8 = "第一百二十三章 夜路\n\n";
        std::size_t chars = 12;
        for (int i = 0; chars < 5000; ++i) {
            std::string line = "　　";
            for (int k = 0; k < 2 + i % 2; ++k) line += sentences[(i * 7 + k) % 6];
            chars += 2 + (line.size() - 6) / 3;
            utf8 += line + "\n";
        }
        return utf8ToGbk(utf8);
    }();
    return text;
}

}  // namespace lumo::bench
