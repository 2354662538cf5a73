/*
 * Adds three commands to the chapter list's zjcode submenu (编码). Each one runs a conversion kind
 * over the selected chapters of the current novel and emits converted once the whole run has
 * succeeded.
 */
#include "reading/ui/textconversion.h"

#include <QAction>
#include <QMenu>

#include "library/ui/chapterlist.h"
#include "reading/textconvert.h"

namespace lumo::ui {

TextConversion::TextConversion(QWidget* root, ChapterList& chapterlist)
    : QObject(root), root_(root), chapterlist_(chapterlist) {
    const struct {
        const char* name;
        const char* caption;
        int kind;
    } items[] = {
        {"N66", "转换为繁体", 0}, {"N67", "转换为简体", 1}, {"Unicode1", "Unicode码转换为汉字", 2}};
    for (const auto& item : items) {
        QAction* a = chapterlist_.addCommand(item.name, QString::fromUtf8(item.caption),
                                             {MenuPlace::End, "zjcode", "编码"});
        const int kind = item.kind;
        if (a) connect(a, &QAction::triggered, this, [this, kind] { bianma(kind); });
    }
}

void TextConversion::bianma(int kind) {
    const int bookid = chapterlist_.currentNovel();
    // With no current novel, or a kind outside 0 to 2, nothing is converted.
    if (!bookid || kind < 0 || kind > 2) return;
    const std::vector<int> ids = chapterlist_.selectedChapterIds();
    for (int zhangjieid : ids)
        // A file that cannot be written stops the run; the ones before stay converted.
        if (!lumo::bianma(static_cast<ConvertKind>(kind), bookid, zhangjieid)) return;
    // converted is emitted only when chapters were selected and none failed, because a failure
    // returns before this line.
    if (!ids.empty()) emit converted();
}

}  // namespace lumo::ui
