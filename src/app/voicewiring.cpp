/*
 * Makes the caption window and the voice controller, and fills the controller's callbacks. These
 * let it ask the bookshelf, reader and chapter list which novel or chapter to read, and report a
 * chapter as read. It adds the read-aloud commands to the bookshelf and chapter list menus, and
 * connects them and the toolbar button RzToolButton12 to the controller. The captured bookshelf,
 * chapter list, reader and main window must outlive the controller.
 */
#include "app/voicewiring.h"

#include <QAction>
#include <QToolButton>

#include "base/gbk.h"
#include "base/ui/listroles.h"
#include "base/ui/modalseam.h"
#include "library/ui/bookshelf.h"
#include "library/ui/chapterlist.h"
#include "library/ui/tpitem.h"
#include "reading/ui/readerview.h"
#include "shell/ui/tmainform.h"
#include "voice/ui/tcapform.h"

namespace lumo {

VoiceWiring::VoiceWiring(Library& library, Settings& settings, ui::Tmainform& mainform,
                         ui::Bookshelf& bookshelf, ui::ChapterList& chapterlist,
                         ui::ReaderView& reader, ui::VoiceController::SpeakerFactory speaker)
    : capform_(std::make_unique<ui::Tcapform>(settings)) {
    ui::VoiceController::Options options;
    options.speaker = std::move(speaker);
    controller_ = std::make_unique<ui::VoiceController>(
        library, settings, ui::VoiceBar::find(&mainform), *capform_, std::move(options));
    ui::VoiceController& voice = *controller_;
    capform_->keepAbove(&mainform);

    voice.bookshelfNovel = [&bookshelf]() -> std::optional<ui::VoiceNovel> {
        ui::TPItem* node = ui::tpitem(bookshelf.selectedNode());
        // Only a novel node at tree level 2 counts; any other selection gives no novel.
        if (!node || !node->isNovel() || ui::nodeLevel(node) != 2) return std::nullopt;
        return ui::VoiceNovel{node->id, node->name};
    };
    voice.currentNovel = [&reader]() -> std::optional<ui::VoiceNovel> {
        // A current book id of 0 means no novel is open in the reader.
        if (!reader.currentBookid()) return std::nullopt;
        return ui::VoiceNovel{reader.currentBookid(), reader.currentBookname()};
    };
    voice.selectedChapter = [&chapterlist]() -> std::optional<VoiceChapter> {
        const std::optional<ui::ListedChapter> row = chapterlist.selectedChapter(false);
        if (!row) return std::nullopt;
        // The title is turned from UTF-8 into GBK before it goes to the controller.
        return VoiceChapter{row->zhangjieid, utf8ToGbk(row->title.toStdString())};
    };
    // The reader keeps the novel's unread count; the list's row of that chapter shows the
    // read picture as well, so the list does not contradict the count until it is redrawn.
    voice.zjrschange = [&reader, &chapterlist](int bookid, int zhangjieid) {
        // When the reader does not take the change, the chapter list's row is left as it is.
        if (!reader.zjrschange(bookid, zhangjieid, 1)) return;
        // The row is marked only when the list shows that same novel.
        if (bookid == chapterlist.currentNovel())
            if (QTreeWidgetItem* row = chapterlist.getzjTListItem(zhangjieid))
                ui::ChapterList::setImage(row, ui::kReadImage);
    };
    // The controller's settings request becomes a signal, and whoever connects it opens the
    // settings dialog on that page.
    voice.showset = [this](int page) { emit settingsRequested(page); };
    voice.chooseFile = [&mainform](const QString& filter) {
        return ui::ModalSeam::openFile(&mainform, filter);
    };

    // N21 and N22 share this placement, so they sit together.
    const ui::MenuPlace readAloud{ui::MenuPlace::End, "N20", "朗读小说"};
    if (QAction* a = bookshelf.addCommand("N21", QStringLiteral("从第一章节朗读"), readAloud))
        connect(a, &QAction::triggered, &voice, &ui::VoiceController::N21Click);
    if (QAction* a = bookshelf.addCommand("N22", QStringLiteral("从未读章节朗读"), readAloud))
        connect(a, &QAction::triggered, &voice, &ui::VoiceController::N22Click);
    if (QAction* a = chapterlist.addCommand("N81", QStringLiteral("语音朗读")))
        connect(a, &QAction::triggered, &voice, &ui::VoiceController::N81Click);
    if (QToolButton* b = mainform.button(QStringLiteral("RzToolButton12")))
        connect(b, &QToolButton::clicked, &voice, &ui::VoiceController::RzToolButton12Click);
}

VoiceWiring::~VoiceWiring() {
    // The controller refers to the caption window.
    controller_.reset();
    capform_.reset();
}

void VoiceWiring::setcaption() { controller_->setcaption(); }

}  // namespace lumo
