#pragma once
// The record of a category or novel node of the bookshelf tree. The node is the record, so it
// lives exactly as long as its node.
#include <QTreeWidgetItem>
#include <string>

namespace lumo::ui {

class TPItem : public QTreeWidgetItem {
  public:
    enum Kind { Category = QTreeWidgetItem::UserType + 1, Novel };

    explicit TPItem(Kind kind) : QTreeWidgetItem(kind) {}
    Kind kind() const { return static_cast<Kind>(type()); }
    bool isCategory() const { return kind() == Category; }
    bool isNovel() const { return kind() == Novel; }

    // Texts are GBK, as the library holds them.
    int id = 0;  // typeid or bookid
    std::string name;
    std::string author;
    std::string muluurl;
    int downtype = 0;
    int noreadcount = 0;
};

// The record of a node, or nullptr for the root, other items and nullptr.
inline TPItem* tpitem(QTreeWidgetItem* node) {
    if (node && (node->type() == TPItem::Category || node->type() == TPItem::Novel))
        return static_cast<TPItem*>(node);
    return nullptr;
}

// Level of a node in the tree: 0 root, 1 category, 2 novel; -1 for nullptr.
inline int nodeLevel(const QTreeWidgetItem* node) {
    if (!node) return -1;
    int level = 0;
    for (auto* p = node->parent(); p; p = p->parent()) ++level;
    return level;
}

}  // namespace lumo::ui
