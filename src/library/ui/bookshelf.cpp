/*
 * Drives the bookshelf tree: one root node, the categories under it and each category's novels
 * below them, each category and novel a TPItem holding its id and GBK texts. Menu actions, tool
 * buttons and the Delete key open the category form (Tbtform) or the novel form (Tsbform), whose
 * confirm buttons run the *_do methods; these store the change in the Library and then change the
 * tree. editnode_ carries the mode from opening a form to confirming it: null adds, a node edits
 * that node. Drags inside the tree move categories and novels through booktreemove, and reading,
 * updating, stopping and deleting are announced by signals.
 */
#include "library/ui/bookshelf.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "base/ui/listroles.h"
#include "base/ui/menuitems.h"
#include "base/ui/modalseam.h"
#include "base/ui/qgbk.h"
#include "base/ui/treedrag.h"
#include "library/library.h"
#include "library/novelfiles.h"
#include "library/ui/chapterlist.h"
#include "library/ui/tbtform.h"
#include "library/ui/tpitem.h"
#include "library/ui/tsbform.h"
#include "shell/ui/boxes.h"
#include "shell/ui/viewtabs.h"

namespace lumo::ui {

namespace {

// Drags are started with this mime type and handleTreeDrop is given the same string, so both sides
// agree on which drags belong to the shelf.
const char* kDragMime = "application/x-lumopage-booknode";

// The label is the GBK title, plus the unread count in parentheses when it is above 0: a count of
// 3 appends "(3)".
QString novelText(const TPItem* node) {
    QString text = fromGbk(node->name);
    if (node->noreadcount > 0) text += QStringLiteral("(%1)").arg(node->noreadcount);
    return text;
}

}  // namespace

Bookshelf::Bookshelf(Library& library, Settings& settings, QWidget* root)
    : library_(library), settings_(settings), root_(root) {
    // Made once: every node holds a shared copy. A picture per node cost a style lookup and
    // its own pixmaps, which a shelf of thousands of novels could not afford.
    static const QStyle::StandardPixmap kinds[] = {QStyle::SP_DirHomeIcon, QStyle::SP_DirIcon,
                                                   QStyle::SP_FileIcon, QStyle::SP_BrowserReload};
    // Index i of pictures_ holds the icon of kinds[i], and setPicture uses those indexes: 0 for
    // the root, 1 for categories, 2 for novels and 3 for a novel being updated.
    for (size_t i = 0; i < pictures_.size(); ++i)
        pictures_[i] = QApplication::style()->standardIcon(kinds[i]);
    // Without a root widget the shelf has its pictures but no tree, menu, search box or buttons;
    // methods that need booktree_ return early.
    if (!root) return;
    booktree_ = root->findChild<QTreeWidget*>("booktree");
    bookmenu_ = CommandMenu(root->findChild<QMenu*>("bookmenu"));
    skey_ = root->findChild<QLineEdit*>("skey");

    if (booktree_) {
        booktree_->setHeaderHidden(true);
        booktree_->setColumnCount(1);
        booktree_->setSelectionMode(QAbstractItemView::SingleSelection);
        booktree_->setSelectionBehavior(QAbstractItemView::SelectRows);
        booktree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // The view's own drag and drop is off, but its viewport still accepts drops, so
        // eventFilter can start drags and take drops itself.
        booktree_->setDragDropMode(QAbstractItemView::NoDragDrop);
        booktree_->viewport()->setAcceptDrops(true);
        // Both filters feed eventFilter: the viewport brings mouse and drop events, the tree
        // itself brings the Delete key.
        booktree_->viewport()->installEventFilter(this);
        booktree_->installEventFilter(this);
        if (bookmenu_.menu()) {
            booktree_->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(booktree_, &QWidget::customContextMenuRequested, this, [this](QPoint p) {
                if (QMenu* menu = bookmenu_.menu())
                    menu->popup(booktree_->viewport()->mapToGlobal(p));
            });
        }
        // A double click only emits readRequested; the receiver decides what is opened.
        connect(booktree_, &QTreeWidget::itemDoubleClicked, this, [this] { emit readRequested(); });
    }
    wireMenu();
    wireClick(root, "RzToolButton15", this, [this] { RzToolButton15Click(); });
    wireClick(root, "RzToolButton16", this, [this] { RzToolButton16Click(); });
    // RzToolButton17 deletes the selected novel, like menu item N7.
    wireClick(root, "RzToolButton17", this, [this] { N7Click(); });
    wireClick(root, "SpeedButton9", this, [this] { SpeedButton9Click(); });
    // Pressing Return in the search box does the same as SpeedButton9.
    if (skey_) connect(skey_, &QLineEdit::returnPressed, this, [this] { SpeedButton9Click(); });
}

Bookshelf::~Bookshelf() = default;

QAction* Bookshelf::addCommand(const char* name, const QString& caption, const MenuPlace& place) {
    return bookmenu_.add(name, caption, place);
}

void Bookshelf::setReadingState(const ViewTabs* tabs, const ChapterList* chapters) {
    // Both pointers are only read, in RzToolButton16Click, which accepts either being null.
    tabs_ = tabs;
    chapters_ = chapters;
}

// Walks the whole tree in preorder, numbering the nodes from 0 at the root, and gives the index
// and bookid of the first novel after `after` whose downtype is 0, or {-1, 0} when none is left.
// Passing the returned index back continues the round; after = -1 starts at the top. The found
// novel's category is expanded.
std::pair<int, int> Bookshelf::nextNovelToUpdate(int after) {
    if (!booktree_) return {-1, 0};
    int index = 0;
    for (QTreeWidgetItemIterator it(booktree_); *it; ++it, ++index) {
        if (index <= after) continue;
        TPItem* node = tpitem(*it);
        if (!node || !node->isNovel() || node->downtype != 0) continue;
        if (QTreeWidgetItem* category = node->parent()) category->setExpanded(true);
        return {index, node->id};
    }
    return {-1, 0};
}

void Bookshelf::wireMenu() {
    struct Item {
        const char* name;
        const char* caption;
        void (Bookshelf::*handler)();
    };
    // Each entry gives a menu action's name, its caption and a member pointer to its handler,
    // which the lambda below calls on this.
    static const Item items[] = {
        {"N4", "新增小说", &Bookshelf::N4Click},   {"N5", "小说属性", &Bookshelf::N5Click},
        {"N6", "访问网页", &Bookshelf::N6Click},   {"N7", "删除小说", &Bookshelf::N7Click},
        {"N9", "新增分类", &Bookshelf::N9Click},   {"N10", "修改分类", &Bookshelf::N10Click},
        {"N12", "删除分类", &Bookshelf::N12Click}, {"N14", "下载更新", &Bookshelf::N14Click},
        {"N15", "停止更新", &Bookshelf::N15Click},
    };
    for (const Item& item : items) {
        QAction* a = bookmenu_.add(item.name, QString::fromUtf8(item.caption));
        // When add gives no action, none of the remaining items is wired.
        if (!a) return;
        auto handler = item.handler;
        connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    }
}

Tbtform* Bookshelf::btform() {
    // The form is made on first use and kept, so its confirm button is connected exactly once.
    if (!btform_) {
        btform_ = new Tbtform(root_);
        connect(btform_->RzBitBtn1, &QPushButton::clicked, this, [this] { btformConfirm(); });
    }
    return btform_;
}

Tsbform* Bookshelf::sbform() {
    if (!sbform_) {
        sbform_ = new Tsbform(root_);
        connect(sbform_->dob, &QPushButton::clicked, this, [this] { sbformConfirm(); });
        // bookmOpen opens the address typed in bookm; an empty address does nothing.
        connect(sbform_->bookmOpen, &QToolButton::clicked, this, [this] {
            std::string url = toGbk(sbform_->bookm->text());
            if (url.empty()) return;
            openWebAddress(url);
        });
    }
    return sbform_;
}

// ---------------------------------------------------------------------------------------------
// Drawing

void Bookshelf::setPicture(QTreeWidgetItem* node, int n) const {
    node->setIcon(0, pictures_[static_cast<size_t>(n)]);
    // The number is also kept under kPictureRole, so delebook can tell from the node whether a
    // novel is being updated (3).
    node->setData(0, kPictureRole, n);
}

void Bookshelf::drawbookpanel() {
    if (!booktree_) return;
    // clear() deletes every node; the tree is then rebuilt from the Library: the root, the
    // categories in paix order, and each category's novels.
    booktree_->clear();
    auto* root = new QTreeWidgetItem(booktree_, QStringList(QStringLiteral("我的书架")));
    setPicture(root, 0);
    auto types = library_.typesForShelf();
    // When the categories cannot be read, the shelf shows the root alone.
    if (!types) return;
    // Categories are filled before they join the tree: the view then takes each category's
    // novels in one step instead of one by one.
    QList<QTreeWidgetItem*> categories;
    for (const TypeRow& t : *types) {
        auto* node = new TPItem(TPItem::Category);
        node->id = t.typeid_;
        node->name = t.typename_;
        node->setText(0, fromGbk(t.typename_));
        setPicture(node, 1);
        drawbookpanelx(t.typeid_, node);
        categories.append(node);
    }
    root->addChildren(categories);
    // The root is opened only when there is at least one category.
    if (!categories.isEmpty()) root->setExpanded(true);
}

void Bookshelf::drawbookpanelx(int typeid_, TPItem* category) {
    if (!category) return;
    auto novels = library_.novelsOfType(typeid_);
    if (!novels) return;
    QList<QTreeWidgetItem*> nodes;
    nodes.reserve(static_cast<qsizetype>(novels->size()));
    for (const NovelRow& n : *novels)
        nodes.append(makeNovelNode(n.bookid, n.bookname, n.authorname, n.muluurl, n.downtype,
                                   n.noreadcount));
    category->addChildren(nodes);
}

TPItem* Bookshelf::makeNovelNode(int bookid, const std::string& title, const std::string& author,
                                 const std::string& url, int downtype, int noreadcount) const {
    auto* node = new TPItem(TPItem::Novel);
    node->id = bookid;
    node->name = title;
    node->author = author;
    node->muluurl = url;
    node->downtype = downtype;
    node->noreadcount = noreadcount;
    node->setText(0, novelText(node));
    setPicture(node, 2);
    // A new node is not bold: only the bold ones carry a font of their own.
    if (noreadcount > 0) BoldTreeNode(node, true);
    return node;
}

void Bookshelf::BoldTreeNode(QTreeWidgetItem* node, bool bold) {
    if (!node) return;
    // Starting from the node's current font means only the weight changes.
    QFont f = node->font(0);
    f.setBold(bold);
    node->setFont(0, f);
}

void Bookshelf::redrawbookx(int bookid, TPItem* node) {
    auto count = library_.unreadCount(bookid);
    // When the count cannot be read, the node keeps its old count and label.
    if (!count) return;
    redrawbook(bookid, *count, node);
}

void Bookshelf::redrawbook(int bookid, int count, TPItem* node) {
    // Without a node, the novel is looked up by bookid; an unknown id does nothing.
    if (!node) node = getbn(bookid);
    if (!node) return;
    node->noreadcount = count;
    node->setText(0, novelText(node));
    // Any count other than 0 makes the novel bold.
    BoldTreeNode(node, count != 0);
}

void Bookshelf::setUpdating(int bookid, bool updating) {
    // Picture 3 marks the novel as updating and 2 restores the plain novel picture; delebook reads
    // the number back through kPictureRole.
    if (TPItem* node = getbn(bookid)) setPicture(node, updating ? 3 : 2);
}

// ---------------------------------------------------------------------------------------------
// Finding

QTreeWidgetItem* Bookshelf::rootNode() const {
    // The root is the only top-level item drawbookpanel makes.
    return booktree_ && booktree_->topLevelItemCount() > 0 ? booktree_->topLevelItem(0) : nullptr;
}

QTreeWidgetItem* Bookshelf::selectedNode() const {
    if (!booktree_) return nullptr;
    const auto selected = booktree_->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

TPItem* Bookshelf::getbn(int bookid) const {
    QTreeWidgetItem* root = rootNode();
    if (!root) return nullptr;
    // Only the two levels under the root are searched, category by category, so the cost grows
    // with the number of novels.
    for (int i = 0; i < root->childCount(); ++i) {
        QTreeWidgetItem* category = root->child(i);
        for (int j = 0; j < category->childCount(); ++j) {
            TPItem* node = tpitem(category->child(j));
            if (node && node->isNovel() && node->id == bookid) return node;
        }
    }
    return nullptr;
}

// Finds a category by its shown text and, when none has it, makes one with newbookt_do; nullptr
// means that was refused or failed.
TPItem* Bookshelf::getbtn(const std::string& typeName) {
    if (QTreeWidgetItem* root = rootNode()) {
        const QString text = fromGbk(typeName);
        for (int i = 0; i < root->childCount(); ++i) {
            TPItem* node = tpitem(root->child(i));
            if (node && node->isCategory() && node->text(0) == text) return node;
        }
    }
    return newbookt_do(typeName);
}

// ---------------------------------------------------------------------------------------------
// Categories

TPItem* Bookshelf::newbookt_do(const std::string& name) {
    QTreeWidgetItem* root = rootNode();
    if (!root) return nullptr;
    auto taken = library_.typeNameTaken(name);
    if (!taken) return nullptr;
    // A name already taken in the Library is refused with a message, even when no node shows it.
    if (*taken) {
        tsxx(QStringLiteral("分类名称重复!"), root_);
        return nullptr;
    }
    // appendType places the category after the last paix and gives the id read back after the
    // insert.
    auto id = library_.appendType(name);
    if (!id) return nullptr;
    auto* node = new TPItem(TPItem::Category);
    node->id = *id;
    node->name = name;
    node->setText(0, fromGbk(name));
    setPicture(node, 1);
    root->addChild(node);
    // The first category of an empty shelf would sit under a closed root, out of sight.
    root->setExpanded(true);
    return node;
}

void Bookshelf::editbookt_do(const std::string& name) {
    TPItem* node = tpitem(editnode_);
    if (!node || !node->isCategory()) return;
    auto taken = library_.typeNameTakenExcept(name, node->id);
    if (!taken) return;
    if (*taken) {
        tsxx(QStringLiteral("分类名称与其他分类重复!"), root_);
        return;
    }
    if (!library_.renameType(node->id, name)) return;
    node->name = name;
    node->setText(0, fromGbk(name));
    // The form closes only once the rename is stored; a clash or a failed statement leaves it open
    // for another try.
    btform()->accept();
}

void Bookshelf::btformConfirm() {
    const QString text = btform()->bookt->text();
    // A name of spaces alone is ignored, but a non-blank name is stored untrimmed.
    if (text.trimmed().isEmpty()) return;
    const std::string name = toGbk(text);
    // editnode_ decides the mode: N10Click sets it for a rename, and N9Click clears it for a new
    // category.
    if (editnode_) {
        editbookt_do(name);
    } else if (newbookt_do(name)) {
        btform()->accept();
    }
}

void Bookshelf::N9Click() {
    // Clearing editnode_ makes btformConfirm add a category instead of renaming one.
    editnode_ = nullptr;
    Tbtform* f = btform();
    f->setWindowTitle(QStringLiteral("新增小说分类"));
    f->bookt->clear();
    f->RzBitBtn1->setText(QStringLiteral("确认添加"));
    ModalSeam::exec(*f);
}

void Bookshelf::N10Click() {
    TPItem* node = tpitem(selectedNode());
    if (!node || !node->isCategory()) {
        tsxx(QStringLiteral("当前未选中小说分类!"), root_);
        return;
    }
    Tbtform* f = btform();
    f->setWindowTitle(QStringLiteral("修改小说分类"));
    f->bookt->setText(fromGbk(node->name));
    editnode_ = node;
    f->RzBitBtn1->setText(QStringLiteral("确认修改"));
    ModalSeam::exec(*f);
}

// ---------------------------------------------------------------------------------------------
// Novels

void Bookshelf::refillCategories(const std::string& select) {
    // The choices are the categories' shown texts, in tree order.
    QComboBox* list = sbform()->bookt;
    list->clear();
    if (QTreeWidgetItem* root = rootNode())
        for (int i = 0; i < root->childCount(); ++i) list->addItem(root->child(i)->text(0));
    if (list->count() > 0) list->setCurrentIndex(0);
    // The first category is the default; typeName selects another one when a category shows
    // exactly that text.
    if (!select.empty()) {
        int i = list->findText(fromGbk(select), Qt::MatchExactly);
        if (i >= 0) list->setCurrentIndex(i);
    }
}

void Bookshelf::newbook(const std::string& title, const std::string& author,
                        const std::string& typeName, const std::string& url,
                        const std::string& exact) {
    editnode_ = nullptr;
    Tsbform* f = sbform();
    refillCategories(typeName);
    f->setWindowTitle(QStringLiteral("新增小说"));
    f->dob->setText(QStringLiteral("确认添加"));
    f->downt->hide();
    f->downt->setChecked(false);
    f->bookn->setText(fromGbk(title));
    f->authorn->setText(fromGbk(author));
    f->bookm->setText(fromGbk(url));
    // A title without an address selects entry 0 of sbt and clicks sbb before the form opens; an
    // author with neither title nor address selects entry 1. SpeedButton9 comes here with a title
    // only.
    if (!title.empty() && url.empty()) {
        f->sbt->setCurrentIndex(0);
        f->sbb->click();
    } else if (!author.empty() && url.empty()) {
        f->sbt->setCurrentIndex(1);
        f->sbb->click();
    }
    // exact is a text flag: only "1" checks zhunqs.
    f->zhunqs->setChecked(exact == "1");
    ModalSeam::exec(*f);
}

void Bookshelf::bookshuxing(QTreeWidgetItem* item) {
    TPItem* node = tpitem(item);
    if (!node || !node->isNovel()) {
        tsxx(QStringLiteral("当前没有选中小说!"), root_);
        return;
    }
    // Setting editnode_ to the novel makes sbformConfirm edit it instead of adding a new one.
    editnode_ = node;
    Tsbform* f = sbform();
    TPItem* category = tpitem(node->parent());
    refillCategories(category ? category->name : std::string());
    f->setWindowTitle(QStringLiteral("小说属性"));
    f->dob->setText(QStringLiteral("确认修改"));
    // downt is shown only when editing, and is checked when downtype is 1.
    f->downt->show();
    f->downt->setChecked(node->downtype == 1);
    f->bookn->setText(fromGbk(node->name));
    f->authorn->setText(fromGbk(node->author));
    f->bookm->setText(fromGbk(node->muluurl));
    f->zhunqs->setChecked(true);
    ModalSeam::exec(*f);
}

void Bookshelf::sbformConfirm() {
    Tsbform* f = sbform();
    const QString title = f->bookn->text(), category = f->bookt->currentText(),
                  url = f->bookm->text();
    // Title, category and address are all required; if one is blank the form stays open without a
    // message.
    if (title.trimmed().isEmpty() || category.trimmed().isEmpty() || url.trimmed().isEmpty())
        return;
    if (editnode_) {
        editbook_do(toGbk(title), toGbk(f->authorn->text()), toGbk(category), toGbk(url),
                    f->downt->isChecked() ? 1 : 0);
    } else {
        // A novel added from the form starts with downtype 0 and skips the duplicate test.
        newbook_do(toGbk(title), toGbk(f->authorn->text()), toGbk(category), toGbk(url), 0, false);
    }
}

void Bookshelf::newbook_do(const std::string& title, const std::string& author,
                           const std::string& typeName, const std::string& url, int downtype,
                           bool duplicateCheck) {
    // With duplicateCheck, a novel already stored with the same title, author and address is
    // skipped without a message; when the test itself fails, the novel is added anyway.
    if (duplicateCheck) {
        auto exists = library_.novelExists(title, author, url);
        if (exists && *exists) return;
    }
    // getbtn makes the category when no node shows that name.
    TPItem* category = getbtn(typeName);
    if (!category) return;
    auto id = library_.appendNovel(category->id, title, author, url);
    if (!id) return;
    // The row is inserted with downtype 0; keep the row and the record in step.
    if (downtype != 0 && !library_.editNovel(*id, category->id, title, author, url, downtype))
        downtype = 0;
    TPItem* node = makeNovelNode(*id, title, author, url, downtype, 0);
    category->addChild(node);
    if (booktree_) booktree_->setCurrentItem(node);
    // A new novel is updated at once unless an update is already running.
    if (!updateRunning_) emit updateRequested(*id);
    if (sbform_) sbform_->accept();
}

void Bookshelf::editbook_do(const std::string& title, const std::string& author,
                            const std::string& typeName, const std::string& url, int downtype) {
    TPItem* category = getbtn(typeName);
    TPItem* node = tpitem(editnode_);
    if (!category || !node || !node->isNovel()) return;
    // When the statement fails, the node keeps its old texts.
    if (library_.editNovel(node->id, category->id, title, author, url, downtype)) {
        node->name = title;
        node->author = author;
        node->muluurl = url;
        node->downtype = downtype;
        node->setText(0, novelText(node));
        BoldTreeNode(node, node->noreadcount > 0);
    }
    // A changed category moves the node through booktreemove, which puts it after every novel's
    // paix by way of moveNovelIntoType.
    if (node->parent() != category) booktreemove(node, category);
    if (sbform_) sbform_->accept();
}

// ---------------------------------------------------------------------------------------------
// Moving

void Bookshelf::booktreemove(QTreeWidgetItem* movingItem, QTreeWidgetItem* targetItem) {
    TPItem* m = tpitem(movingItem);
    TPItem* t = tpitem(targetItem);
    // Nodes that tpitem does not resolve, and a drop of a node on itself, do nothing.
    if (!m || !t || m == t) return;
    const bool wasSelected = m->isSelected();
    // For a category dropped on a category, the Library changes paix first, then the node is taken
    // out and put in front of t.
    if (m->isCategory() && t->isCategory()) {
        if (!library_.moveTypeBefore(m->id, t->id)) return;
        QTreeWidgetItem* root = t->parent();
        const bool open = m->isExpanded();
        root->removeChild(m);
        // indexOfChild is read after removeChild: with children m, a, b, t, removing m puts t at
        // 2, so m lands at 2, right before t.
        root->insertChild(root->indexOfChild(t), m);
        // The open state, read before the node left the tree, is set again.
        m->setExpanded(open);
        // Moving a category moves its novels; their bold state goes with the node reset.
        for (int i = 0; i < m->childCount(); ++i)
            if (TPItem* n = tpitem(m->child(i))) BoldTreeNode(n, n->noreadcount > 0);
    } else if (m->isNovel() && t->isNovel()) {
        // For a novel dropped on a novel, the moving novel joins t's category, which may differ
        // from its own.
        TPItem* category = tpitem(t->parent());
        if (!category) return;
        if (!library_.moveNovelBefore(m->id, t->id, category->id)) return;
        m->parent()->removeChild(m);
        category->insertChild(category->indexOfChild(t), m);
    } else if (m->isNovel() && t->isCategory()) {
        // A novel dropped on a category goes to the end of that category in the tree, and gets the
        // next paix after every novel in the Library.
        if (!library_.moveNovelIntoType(m->id, t->id)) return;
        m->parent()->removeChild(m);
        t->addChild(m);
    } else {
        return;
    }
    // A reinserted novel gets its bold state set again from noreadcount.
    if (m->isNovel()) BoldTreeNode(m, m->noreadcount > 0);
    // The selection is restored when the moved node had it.
    if (wasSelected && booktree_) booktree_->setCurrentItem(m);
}

bool Bookshelf::canDrag(QTreeWidgetItem* node) {
    // Only nodes at level 1 or 2 can be dragged, so the level 0 node stays where it is.
    const int level = nodeLevel(node);
    return level == 1 || level == 2;
}

bool Bookshelf::canDrop(QTreeWidgetItem* target) const {
    QTreeWidgetItem* selected = selectedNode();
    if (!target || !selected || !canDrag(selected)) return false;
    if (nodeLevel(target) == 0 || target == selected || target == selected->parent()) return false;
    // A node drops only on one of the same or a higher level: a novel (2) on a novel or a
    // category, a category (1) only on a category. Dropping on the node's own parent is refused,
    // since it already sits there.
    return nodeLevel(selected) >= nodeLevel(target);
}

void Bookshelf::dropOn(QTreeWidgetItem* target) {
    // The node that moves is the selected one, not one carried in the drag data.
    if (canDrop(target)) booktreemove(selectedNode(), target);
}

void Bookshelf::startDrag() {
    if (!booktree_) return;
    startTreeDrag(booktree_, kDragMime);
}

bool Bookshelf::eventFilter(QObject* watched, QEvent* event) {
    if (!booktree_) return false;
    if (watched == booktree_ && event->type() == QEvent::KeyPress) {
        // Delete removes the selected novel, otherwise goes to N12Click, which warns when no
        // category is selected; the key is consumed either way.
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
            TPItem* node = tpitem(selectedNode());
            if (node && node->isNovel())
                N7Click();
            else
                N12Click();
            return true;
        }
        return false;
    }
    if (watched != booktree_->viewport()) return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            // A press forgets any earlier drag start; only a left press on a draggable node arms a
            // new one.
            pressNode_ = nullptr;
            if (e->button() == Qt::LeftButton) {
                QTreeWidgetItem* node = booktree_->itemAt(e->position().toPoint());
                if (canDrag(node)) {
                    pressNode_ = node;
                    pressPos_ = e->position().toPoint();
                }
            }
            return false;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            // The drag starts once the mouse, with the left button held, has gone
            // startDragDistance from the press: with a distance of 10, moving 6 right and 4 down
            // is enough (6 + 4 = 10). Returning true keeps the view from handling that move
            // itself.
            if (pressNode_ && (e->buttons() & Qt::LeftButton) &&
                (e->position().toPoint() - pressPos_).manhattanLength() >=
                    QApplication::startDragDistance()) {
                pressNode_ = nullptr;
                startDrag();
                return true;
            }
            return false;
        }
        case QEvent::MouseButtonRelease:
            pressNode_ = nullptr;
            return false;
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            // Drag enter, move and drop go through handleTreeDrop, with canDrop judging each
            // target and dropOn doing the move.
            return handleTreeDrop(
                booktree_, event, kDragMime, [this](QTreeWidgetItem* t) { return canDrop(t); },
                [this](QTreeWidgetItem* t) { dropOn(t); });
        default:
            return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Deleting

void Bookshelf::delebook(QTreeWidgetItem* item, bool force) {
    TPItem* node = tpitem(item);
    if (!node || !node->isNovel()) {
        tsxx(QStringLiteral("当前没有选中小说!"), root_);
        return;
    }
    // force skips the question; delebookt uses it for each novel of a category.
    if (!force && !qrxx(QStringLiteral("确认要删除当前小说？"), root_)) return;
    const int bookid = node->id;
    // A node showing picture 3 is being updated, so the update is stopped before its rows and
    // files are removed.
    if (node->data(0, kPictureRole).toInt() == 3) emit stopRequested();
    // novelDeleting is emitted before removal, and stays emitted even when removeNovel then fails.
    emit novelDeleting(bookid);
    // Rows and folder; a row that could not be deleted keeps everything.
    if (!removeNovel(library_, bookid)) return;
    if (editnode_ == node) editnode_ = nullptr;
    // Deleting the item also takes it out of the tree.
    delete node;
}

void Bookshelf::delebookt(TPItem* category) {
    if (!category || !category->isCategory()) return;
    // Novels are deleted from the front one at a time; a count that did not drop means removeNovel
    // failed, and the loop stops rather than retrying the same novel.
    while (category->childCount() > 0) {
        const int before = category->childCount();
        delebook(category->child(0), true);
        if (category->childCount() == before) return;  // a novel stayed: keep the category
    }
    // The category row is deleted only after all its novels are gone.
    if (!library_.deleteType(category->id)) return;
    if (editnode_ == category) editnode_ = nullptr;
    delete category;
}

// ---------------------------------------------------------------------------------------------
// Commands

void Bookshelf::N4Click() {
    std::string typeName;
    // The new novel's category defaults to the selected category, or to the selected novel's
    // category.
    if (TPItem* node = tpitem(selectedNode())) {
        if (node->isCategory())
            typeName = node->name;
        else if (TPItem* category = tpitem(node->parent()))
            typeName = category->name;
    }
    newbook("", "", typeName, "", "");
}

void Bookshelf::N5Click() { bookshuxing(selectedNode()); }

void Bookshelf::N6Click() { bookviewurl(selectedNode()); }

void Bookshelf::bookviewurl(QTreeWidgetItem* item) {
    TPItem* node = tpitem(item);
    if (!node || !node->isNovel()) {
        tsxx(QStringLiteral("当前没有选中小说!"), root_);
        return;
    }
    openWebAddress(node->muluurl);
}

void Bookshelf::N7Click() { delebook(selectedNode(), false); }

void Bookshelf::N12Click() {
    TPItem* node = tpitem(selectedNode());
    if (!node || !node->isCategory()) {
        tsxx(QStringLiteral("当前未选中小说分类!"), root_);
        return;
    }
    if (qrxx(QStringLiteral("确实要删除当前分类？删除的同时将删除分类下所有小说！"), root_))
        delebookt(node);
}

void Bookshelf::N14Click() {
    TPItem* node = tpitem(selectedNode());
    if (!node || !node->isNovel()) {
        tsxx(QStringLiteral("当前没有选中小说!"), root_);
        return;
    }
    // Only one update may run at a time: while updateRunning_ is set, a second request is refused
    // with a message.
    if (updateRunning_) {
        tsxx(QStringLiteral("当前有小说正在更新，不可以同时更新多本小说!"), root_);
        return;
    }
    emit updateRequested(node->id);
}

void Bookshelf::N15Click() { emit stopRequested(); }

void Bookshelf::RzToolButton15Click() { newbook("", "", "", "", ""); }

void Bookshelf::RzToolButton16Click() {
    // When tabs_ reports viewState 4 and a chapter list is set, the properties shown are those of
    // chapters_->currentNovel() rather than the tree's selection.
    if (tabs_ && tabs_->viewState() == 4 && chapters_)
        bookshuxing(getbn(chapters_->currentNovel()));
    else
        bookshuxing(selectedNode());
}

void Bookshelf::SpeedButton9Click() {
    // An empty search box does nothing; otherwise its text opens the add form as a title, which
    // makes newbook click sbb.
    if (skey_ && !skey_->text().isEmpty()) newbook(toGbk(skey_->text()), "", "", "", "");
}

}  // namespace lumo::ui
