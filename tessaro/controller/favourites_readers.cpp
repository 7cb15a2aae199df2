/*
 * Hands out the concrete bookmarks reader as a plain tvnDB::IDB pointer.
 */
#include "tessaro/controller/favourites_readers.h"

#include "tessaro/adaptors/browsers/bookmarks_file_source.h"

tvnDB::IDB* NewBookmarksFileReader() {
    return new tvnDB::CFireFoxDBv2;
}
