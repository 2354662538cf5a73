#include "reading/ui/textconversion.h"

#include <QAction>
#include <QMenu>
#include <QTreeWidget>

#include "base/ui/menuitems.h"
#include "library/ui/chapterlist.h"
#include "reading/textconvert.h"

namespace lumo::ui {

TextConversion::TextConversion(QWidget* root, ChapterList& chapterlist)
    : QObject(root), root_(root), chapterlist_(chapterlist) {
    auto* zjmenu = root ? root->findChild<QMenu*>(QStringLiteral("zjmenu")) : nullptr;
    if (!zjmenu) return;
    QMenu* sub = ensureSubmenu(zjmenu, "zjcode", QStringLiteral("编码"));
    const struct {
        const char* name;
        const char* caption;
        int kind;
    } items[] = {
        {"N66", "转换为繁体", 0}, {"N67", "转换为简体", 1}, {"Unicode1", "Unicode码转换为汉字", 2}};
    for (const auto& item : items) {
        QAction* a = ensureAction(zjmenu, root, item.name, QString::fromUtf8(item.caption), sub);
        const int kind = item.kind;
        if (a) connect(a, &QAction::triggered, this, [this, kind] { bianma(kind); });
    }
}

void TextConversion::bianma(int kind) {
    QTreeWidget* list = chapterlist_.mululv();
    const int bookid = chapterlist_.currentNovel();
    if (!list || !bookid || kind < 0 || kind > 2) return;
    bool any = false;
    for (int i = 0, n = list->topLevelItemCount(); i < n; ++i) {
        QTreeWidgetItem* row = list->topLevelItem(i);
        if (!row->isSelected()) continue;
        any = true;
        // A file that cannot be written stops the run; the ones before stay converted.
        if (!lumo::bianma(static_cast<ConvertKind>(kind), bookid, ChapterList::zhangjieidOf(row)))
            return;
    }
    if (any) emit converted();
}

}  // namespace lumo::ui
