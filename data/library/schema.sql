-- The library database db/book.dat (spec Part 2.1). The build turns this file into the empty
-- library that ships; the program never creates or alters tables.
--
-- Text columns compare without regard to ASCII letter case (COLLATE NOCASE), which is what
-- Part 2.1 asks for and what suits GBK: NOCASE folds only A-Z, so GBK bytes stay distinct.
-- Texts are stored exactly as bound (GBK bytes), the engine never converts them.
--
-- The defaults of book_zhangjie are part of the contract: inserts leave zishutongji,
-- readstate, shifuxianshi and addtime out. addtime is local time with milliseconds, so that
-- the latest-chapters order follows the order of insertion.

PRAGMA journal_mode = WAL;

CREATE TABLE book_type (
  typeid   INTEGER PRIMARY KEY AUTOINCREMENT,
  typename TEXT COLLATE NOCASE,
  paix     INTEGER
);

CREATE TABLE book_list (
  bookid     INTEGER PRIMARY KEY AUTOINCREMENT,
  typeid     INTEGER,
  bookname   TEXT COLLATE NOCASE,
  authorname TEXT COLLATE NOCASE,
  muluurl    TEXT COLLATE NOCASE,
  downtype   INTEGER DEFAULT 0,
  paix       INTEGER
);

CREATE TABLE book_zhangjie (
  zhangjieid   INTEGER PRIMARY KEY AUTOINCREMENT,
  bookid       INTEGER,
  zhangjiename TEXT COLLATE NOCASE,
  fenjuanname  TEXT COLLATE NOCASE,
  zhangjieurl  TEXT COLLATE NOCASE,
  paix         INTEGER,
  zishutongji  INTEGER NOT NULL DEFAULT 0,
  readstate    INTEGER NOT NULL DEFAULT 0,
  shifuxianshi INTEGER NOT NULL DEFAULT 1,
  addtime      TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime'))
);

-- Categories in order; novels of a category in order; duplicate check of a novel.
CREATE INDEX book_type_paix ON book_type (paix);
CREATE INDEX book_list_typeid_paix ON book_list (typeid, paix);
CREATE INDEX book_list_paix ON book_list (paix);
CREATE INDEX book_list_name ON book_list (bookname, authorname, muluurl);

-- A novel's chapters by position: chapter list, export, last position, gaps, neighbours.
CREATE INDEX book_zhangjie_bookid_paix ON book_zhangjie (bookid, paix);
-- Chapter known? and site order (case ignored, like the column).
CREATE INDEX book_zhangjie_bookid_url ON book_zhangjie (bookid, zhangjieurl);
-- Unread counts of the bookshelf, answered from the index alone.
CREATE INDEX book_zhangjie_bookid_unread ON book_zhangjie (bookid, readstate, shifuxianshi);
-- Latest 100 chapters: read backwards along the index and stop early.
CREATE INDEX book_zhangjie_addtime_paix ON book_zhangjie (addtime, paix);
