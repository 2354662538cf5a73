-- The library database db/book.dat. The build turns this file into the empty
-- library that ships; the program never creates or alters tables.
--
-- Text columns compare without regard to ASCII letter case (COLLATE NOCASE).
-- NOCASE folds A-Z only, so it also folds the second byte of a GBK character when that byte is a
-- letter; the program's statements add their own GBK-aware check (the function gbkeq that
-- Library registers) and use the NOCASE indexes to find the candidates.
-- Texts are stored exactly as bound (GBK bytes), the engine never converts them.
--
-- The defaults of book_zhangjie are part of the contract: inserts leave zishutongji,
-- readstate, shifuxianshi and addtime out. addtime is local time with milliseconds, so that
-- the latest-chapters order follows the order of insertion.

-- Small pages: every chapter the update worker stores is its own transaction, which
-- appends one copy of each changed page to the WAL, and the WAL is flushed to disk before each
-- checkpoint. With 1 KB pages a new chapter costs about 5 KB of WAL instead of 20 KB; reads of
-- the catalogue queries are as fast (see bench/library).
PRAGMA page_size = 1024;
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

-- book_zhangjie keeps three indexes only, since each one adds a page write to every new chapter:
-- A novel's chapters by read state and position: the unread counts of the bookshelf (a count
-- over the index alone), the last position, the chapter list, gaps, neighbours, first unread.
CREATE INDEX book_zhangjie_bookid_unread ON book_zhangjie (bookid, readstate, shifuxianshi, paix);
-- Chapter known? and site order (case ignored, like the column).
CREATE INDEX book_zhangjie_bookid_url ON book_zhangjie (bookid, zhangjieurl);
-- Latest 100 chapters: read backwards along the index and stop early.
CREATE INDEX book_zhangjie_addtime_paix ON book_zhangjie (addtime, paix);
