#pragma once
// Where the list rows keep the values that have no column of their own.
#include <Qt>

namespace lumo::ui {

// mululv: column 0 carries the chapter's zhangjieid and its picture number
// (readstate + 4: 4 unread, 5 read).
constexpr int kZhangjieidRole = Qt::UserRole;
constexpr int kImageRole = Qt::UserRole + 1;
constexpr int kUnreadImage = 4;
constexpr int kReadImage = 5;

// newdlv (latest chapters): column 0 carries the bookid and the zhangjieid of the row.
constexpr int kNewdlvBookidRole = Qt::UserRole + 2;
constexpr int kNewdlvZhangjieidRole = Qt::UserRole + 3;

// booktree: the picture number of a node (0 root, 1 category, 2 novel, 3 novel being updated).
constexpr int kPictureRole = Qt::UserRole + 4;

}  // namespace lumo::ui
