#pragma once
// What the service windows need from the rest of the program: the bookshelf, the chapter list,
// the view tabs, the main browser and the process. The program implements it when it wires
// the service controller in; tests implement it with a recording stand-in.
#include <QString>

#include "service/portal.h"
#include "service/webstack.h"

class QWidget;

namespace lumo::ui {

class ServiceHost {
  public:
    virtual ~ServiceHost() = default;

    // The window dialogs and boxes centre on (the main window).
    virtual QWidget* mainWindow() = 0;

    // --- Bookshelf and reader ---------------------------------------------------------------
    // bookid of the selected bookshelf node when it is a novel, else 0 (upload: N25).
    virtual int selectedNovel() = 0;
    // bookid of the novel open in the reader, else 0 (upload: RzToolButton2).
    virtual int readingNovel() = 0;
    // Novels were added to the library (downloading the network bookshelf): the bookshelf
    // shows them and their chapters are fetched as for a novel added by hand.
    virtual void novelsAdded(const service::AddResult& result) = 0;
    // newbook: the add-novel dialog, modal, filled with the command's values ("addbook").
    virtual void newbook(const service::AddBookCommand& command) = 0;

    // --- Views --------------------------------------------------------------------------------
    // The view state of the tabs (1 bookshelf, 2 top lists, 3 latest updates, 4 reading).
    virtual int viewState() = 0;
    // "刷新" in view 4: the chapter list drawn again, its selected chapter kept.
    virtual void refreshChapterList() = 0;
    // The main browser webem shows this address.
    virtual void navigate(const QString& url) = 0;

    // --- Desktop and process ----------------------------------------------------------------
    // Opens an address in the user's web browser (only http and https addresses go).
    virtual void openUrl(const QString& url);
    // Starts a program with no arguments and a shown window; false when it cannot start.
    virtual bool startProgram(const QString& path);
    // Ends the process at once, without the close prompt.
    virtual void quit() = 0;
};

}  // namespace lumo::ui
