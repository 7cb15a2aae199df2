#pragma once

// The Firefox readers of the favourites source, built apart: the bookmarks-file reader's
// header and the files source's header cannot meet in one file.

namespace tvnDB {
class IDB;
}

// A new bookmarks-file ("bookmarks.html") reader; the caller frees it.
tvnDB::IDB* NewBookmarksFileReader();
