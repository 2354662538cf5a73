/*
 * Holds five fixed demo novels, built once into a static list shared by every DemoCatalogue, and
 * serves their chapter counts and chapters. The one novel marked growing keeps its count in
 * dataDir/demo/grow.txt: readCount reads the file but never returns less than the written
 * chapters, and grow adds one and writes it back. chapterCount and grow hold the mutex around
 * this, so counts are read and raised one at a time. Chapters past the written ones are generated
 * from their number.
 */
#include "server/demo_catalogue.h"

#include <cstdlib>

#include "base/files.h"

namespace lumo {
namespace {

std::vector<DemoNovel> makeNovels() {
    std::vector<DemoNovel> v;
    // Aggregate initialisation follows DemoNovel's member order (id, utf8Site, title, author,
    // category, intro, chapters, growing); each chapter gives volume, title, text and images, and
    // chapters of one volume repeat its heading.
    v.push_back(DemoNovel{
        1,
        false,
        "青石巷",
        "林听雨",
        "都市言情",
        "江南小城的一条青石巷，一把旧伞，和两个多年未见的人。",
        {
            {"第一卷 雨季",
             "第一章 旧伞",
             "梅雨落了整整七天，青石巷的石板被洗得发亮。\n"
             "阿禾撑着一把褪了色的油纸伞，从巷口走到巷尾，又从巷尾走回巷口。伞骨有一根断了，"
             "雨水顺着那一角滴在她的肩上，她也不在意。\n"
             "&ldquo;姑娘，找人吗？&rdquo;修鞋的老周从棚子里探出头来。\n"
             "&ldquo;找一个地方。&rdquo;她说，&ldquo;一家卖伞的铺子，十年前就在这里。&rdquo;\n"
             "老周想了很久，摇摇头，又点点头，指了指巷子深处那扇关着的木门。",
             {}},
            {"第一卷 雨季",
             "第二章 茶馆",
             "木门后面早已不是伞铺，而是一间小小的茶馆。\n"
             "掌柜是个年轻人，袖口挽得很高，正在擦一只缺了口的茶碗。他抬头看见那把伞，"
             "手里的碗停了一停。\n"
             "&ldquo;这把伞，是我父亲做的。&rdquo;他说。\n"
             "阿禾把伞收起来，靠在门边。屋里有炭火的味道，还有旧木头被雨泡软的味道。"
             "她要了一壶最便宜的茶，坐到了天黑&#12290;",
             {}},
            {"第二卷 晴天",
             "第三章 信",
             "天终于晴了。茶馆的门口晒着一排竹匾，匾里是新采的茶叶。\n"
             "年轻的掌柜从柜台底下翻出一只铁盒，盒子里是一叠没有寄出去的信，"
             "信封上写的都是同一个名字。\n"
             "&ldquo;我父亲写的，&rdquo;他说，&ldquo;写给一个借走了一把伞、再也没有回来的小姑娘。&"
             "rdquo;\n"
             "阿禾低下头，看见第一封信的日期，正是她离开小城的那一年。",
             {}},
            {"第二卷 晴天",
             "第四章 归来",
             "她把那把旧伞修好了。断掉的伞骨换成了新竹，油纸重新刷了桐油。\n"
             "傍晚的时候，巷子里的人都看见一个姑娘撑着伞走过，可天上并没有下雨。\n"
             "老周笑着说：&ldquo;这是还伞来了。&rdquo;\n"
             "茶馆的门一直开着。从那以后，青石巷里又有了一家卖伞的铺子。",
             {}},
        },
        false});
    // The second chapter here has empty text and three image names, which makes it a chapter of
    // pictures.
    v.push_back(DemoNovel{
        2,
        false,
        "纸上灯",
        "苏未眠",
        "玄幻奇幻",
        "会画灯的人，画出的灯真的会亮。",
        {
            {"",
             "第一章 灯匠",
             "北镇有个灯匠，姓温，一辈子只做纸灯。\n"
             "他做的灯不用点火。把灯挂在屋檐下，等月亮升起来，灯里自己就有了光。\n"
             "镇上的孩子问他诀窍，他总是说：&ldquo;"
             "先把灯画在纸上，画得足够像，它就会相信自己是一盏灯。&rdquo;\n"
             "孩子们都当他在说笑&#12290;",
             {}},
            {"", "第二章 画中灯（图）", "", {"lamp-1.png", "lamp-2.gif", "lamp-3.png"}},
            {"",
             "第三章 点灯人",
             "温灯匠老了，手开始发抖，画出来的灯再也不亮了。\n"
             "有一天夜里，镇上所有的灯一起亮了起来，屋檐下、窗台上、河面上，到处都是。\n"
             "人们跑出来看，只见一个小姑娘坐在桥头，膝上摊着一卷白纸，手里的笔还没有放下。\n"
             "&ldquo;我画得像吗？&rdquo;她问。\n"
             "老人没有回答，只是把自己的那支笔也递给了她。",
             {}},
        },
        false});
    // The only novel with growing set: its two written chapters are the floor for the stored
    // count, and later chapters come from chapter's template.
    v.push_back(DemoNovel{
        3,
        false,
        "不眠书",
        "林听雨",
        "悬疑灵异",
        "一本每天夜里都会多写出一章的书。",
        {
            {"",
             "第一章 夜半来客",
             "旧书店打烊以后，门上的铃铛响了一声。\n"
             "进来的人穿一件灰色长衫，把一本没有书名的书放在柜台上。&ldquo;替我收着，&rdquo;他说，"
             "&ldquo;它每夜都会多写一章，你读完了，就知道我是谁。&rdquo;\n"
             "店主翻开书，里面只有一章，写的正是今夜的事。",
             {}},
            {"",
             "第二章 空白的一页",
             "第二天夜里，书里果然多了一章。\n"
             "店主数了数，这一章后面还夹着一页空白的纸，纸上隐隐有字，却怎么也看不清。\n"
             "他把书放回柜台，决定等到明天再看&#12290;",
             {}},
        },
        true});
    v.push_back(
        DemoNovel{4,
                  true,
                  "北方的河灯",
                  "周远",
                  "乡土散文",
                  "冬天封河，春天开河，一个北方小村放河灯的故事。",
                  {
                      {"上卷 冬",
                       "第一章 冰河",
                       "腊月的河面冻得像一块铁，村里的孩子在冰上抽陀螺。\n"
                       "爷爷说，等开了春，河会把冬天欠下的话一句一句说出来。\n"
                       "&ldquo;河也会说话？&rdquo;我问。\n"
                       "&ldquo;会，&rdquo;爷爷说，&ldquo;你把灯放下去，它就说给你听。&rdquo;",
                       {}},
                      {"上卷 冬",
                       "第二章 放灯",
                       "正月十五，村里人在冰窟窿旁边放灯。灯是用萝卜刻的，里面点一截短短的蜡烛。\n"
                       "灯漂不远，就在冰洞里打转。大人们看着灯，谁也不说话&#12290;\n"
                       "我偷偷许了一个愿，愿爷爷的咳嗽在开河以前好起来。",
                       {}},
                      {"下卷 春",
                       "第三章 开河",
                       "三月里一个夜晚，河面轰的一声裂开了。\n"
                       "第二天早上，整条河都在走，冰块挤着冰块，一直往东去。\n"
                       "爷爷站在河岸上，笑着说：&ldquo;听见没有？河在说话了。&rdquo;",
                       {}},
                  },
                  false});
    v.push_back(DemoNovel{
        5,
        true,
        "风过竹林",
        "沈青禾",
        "武侠仙侠",
        "竹林里住着一个不肯出剑的剑客。",
        {
            {"",
             "第一章 竹林客",
             "山脚下有一片竹林，林子里住着一个人，人们叫他竹林客。\n"
             "他有一把剑，挂在墙上已经十年，剑鞘上落满了灰。\n"
             "有人来求他出剑，他就请人喝一碗竹叶茶，茶喝完了，人也就走了。",
             {}},
            {"",
             "第二章 一剑",
             "那一年来了一个少年，背着一把比他还高的刀。\n"
             "&ldquo;我不喝茶，&rdquo;少年说，&ldquo;我只要你出一剑。&rdquo;\n"
             "竹林客看了他很久，终于取下墙上的剑。风吹过竹林，万千竹叶一起响了起来&#12290;\n"
             "等风停了，少年的刀已经回到鞘里，他自己也不知道是怎么回去的。",
             {}},
            {"",
             "第三章 别",
             "少年在竹林里住了三年，学会了煮竹叶茶。\n"
             "第四年春天，他背着刀下山，竹林客送他到林子边上。\n"
             "&ldquo;你还没有教我那一剑。&rdquo;少年说。\n"
             "&ldquo;教过了，&rdquo;竹林客说，&ldquo;就在你学会不拔刀的那一天。&rdquo;",
             {}},
        },
        false});
    return v;
}

}  // namespace

DemoCatalogue::DemoCatalogue(std::string dataDir) : dataDir_(std::move(dataDir)) {}

const std::vector<DemoNovel>& DemoCatalogue::novels() {
    // A function-local static is built once, even with concurrent first calls, and lives for the
    // whole program, so pointers returned by find stay valid.
    static const std::vector<DemoNovel> all = makeNovels();
    return all;
}

// A linear search; an unknown id gives nullptr.
const DemoNovel* DemoCatalogue::find(int id) {
    for (const auto& n : novels())
        if (n.id == id) return &n;
    return nullptr;
}

std::string DemoCatalogue::countFile() const { return dataDir_ + "/demo/grow.txt"; }

// Callers hold mutex_, so a read cannot interleave with grow's write.
int DemoCatalogue::readCount() const {
    const DemoNovel* growing = nullptr;
    for (const auto& n : novels())
        if (n.growing) growing = &n;
    int written = growing ? static_cast<int>(growing->chapters.size()) : 0;
    std::string text;
    // Without a data directory or a readable file, the written count stands. A file holding "7\n"
    // gives 7, while one holding "1", or text atoi reads as 0, gives the written 2.
    if (dataDir_.empty() || !readFileBytes(countFile(), text)) return written;
    int n = std::atoi(text.c_str());
    return n >= written ? n : written;
}

int DemoCatalogue::chapterCount(const DemoNovel& novel) const {
    // Only the growing novel needs the file and the lock; the others report their fixed chapter
    // count.
    if (!novel.growing) return static_cast<int>(novel.chapters.size());
    std::lock_guard lock(mutex_);
    return readCount();
}

DemoChapter DemoCatalogue::chapter(const DemoNovel& novel, int n) const {
    // Chapters are numbered from 1, so n indexes n - 1. Any other n, including n below 1, gets a
    // generated chapter; for example, n = 5 yields a title and opening line that carry 5.
    if (n >= 1 && n <= static_cast<int>(novel.chapters.size())) return novel.chapters[n - 1];
    std::string num = std::to_string(n);
    return DemoChapter{
        "",
        "第" + num + "章 第" + num + "夜",
        "这是书里的第" + num +
            "夜。店主点亮柜台上的灯，发现书又厚了一页。\n"
            "&ldquo;你还在等吗？&rdquo;新的一章这样开头，&ldquo;我就在门外。&rdquo;\n"
            "铃铛没有响，窗外只有风。他把这一章读了两遍，才合上书&#12290;",
        {}};
}

int DemoCatalogue::grow() {
    std::lock_guard lock(mutex_);
    // The read and the write happen under one lock, so two concurrent grows from 2 give 3 and 4
    // rather than 3 twice.
    int n = readCount() + 1;
    // Creates the demo directory first, so the count file can be written into a fresh data
    // directory.
    makeDirs(dataDir_ + "/demo");
    writeFileAtomic(countFile(), std::to_string(n) + "\n");
    return n;
}

std::string DemoCatalogue::listUrl(const DemoNovel& novel, int port) {
    if (novel.utf8Site)
        return "http://" + utf8Site(port) + "/utf8/books/" + std::to_string(novel.id) + "/";
    return "http://" + gbkSite(port) + "/gbk/book/" + std::to_string(novel.id) + "/";
}

}  // namespace lumo
