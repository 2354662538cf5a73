#pragma once
// The novels of the demo sites: original short texts, one site in GBK and one in UTF-8,
// and a novel that gains one chapter each time the operator asks.
#include <mutex>
#include <string>
#include <vector>

namespace lumo {

struct DemoChapter {
    std::string volumeUtf8;  // empty: no volume heading
    std::string titleUtf8;
    std::string textUtf8;             // paragraphs separated by "\n"; may hold entities
    std::vector<std::string> images;  // picture names: a chapter made of pictures
};

struct DemoNovel {
    int id;
    bool utf8Site;
    std::string titleUtf8;
    std::string authorUtf8;
    std::string categoryUtf8;
    std::string introUtf8;
    std::vector<DemoChapter> chapters;  // the written chapters
    bool growing;
};

class DemoCatalogue {
  public:
    // dataDir keeps the growing novel's chapter count (dataDir/demo/grow.txt).
    explicit DemoCatalogue(std::string dataDir);

    static const std::vector<DemoNovel>& novels();
    static const DemoNovel* find(int id);

    int chapterCount(const DemoNovel& novel) const;
    // Chapter n from 1; chapters of the growing novel past the written ones are made up.
    DemoChapter chapter(const DemoNovel& novel, int n) const;
    // Publishes one more chapter of the growing novel; the new count.
    int grow();

    // Addresses of a novel's chapter list page for demo sites on the given port: the GBK
    // site answers as 127.0.0.1, the UTF-8 site as localhost, so each has a URL key.
    static std::string listUrl(const DemoNovel& novel, int port);
    static std::string gbkSite(int port) { return "127.0.0.1:" + std::to_string(port); }
    static std::string utf8Site(int port) { return "localhost:" + std::to_string(port); }

  private:
    std::string countFile() const;
    int readCount() const;

    std::string dataDir_;
    mutable std::mutex mutex_;
};

}  // namespace lumo
