/*
 * Checks that icon and type name depend on the extension alone, and that the system image lists
 * are shared by all objects and large enough for the indexes handed out.
 */
#include "tessaro/toolbox/using_get_file_info_methods.h"

#include <gtest/gtest.h>

namespace {

TEST(UsingGetFileInfoMethodsTest, IconAndTypeNameFollowTheExtensionOnly) {
    struct Case {
        std::u16string name;
        int icon;
        std::u16string typeName;
    };
    // The dot in "dir.d" belongs to a folder and does not count, only "gz" counts in
    // "archive.tar.gz", and a trailing dot is the same as no extension. Unknown extensions share
    // icon 0.
    const Case cases[] = {
        {u"report.TXT", 1, u"Text Document"},
        {u"C:\\dir.x\\photo.JpG", 6, u"JPEG Image"},
        {u"/home/user/mail.eml", 12, u"E-mail Message"},
        {u"archive.tar.gz", 0, u"GZ File"},
        {u"README", 0, u"File"},
        {u"C:\\dir.d\\noext", 0, u"File"},
        {u"trailing.", 0, u"File"},
    };
    CUsingGetFileInfoMethods methods;
    // One expected index serves both sizes, so the small and large lists must keep the same order.
    for (const Case& c : cases) {
        EXPECT_EQ(methods.GetIconIndex(c.name, true), c.icon);
        EXPECT_EQ(methods.GetIconIndex(c.name, false), c.icon);
        EXPECT_EQ(methods.GetFileTypeName(c.name), c.typeName);
    }
}

TEST(UsingGetFileInfoMethodsTest, ImageListsAreOnePerSizeForTheWholeRun) {
    CUsingGetFileInfoMethods first;
    CUsingGetFileInfoMethods second;
    EXPECT_NE(first.GetSystemImageList(true), nullptr);
    EXPECT_NE(first.GetSystemImageList(true), first.GetSystemImageList(false));
    EXPECT_EQ(first.GetSystemImageList(true), second.GetSystemImageList(true));
    EXPECT_EQ(first.GetSystemImageList(false), second.GetSystemImageList(false));
    // The window layer's lists, which list views draw from.
    for (const bool small : {true, false}) {
        int width = 0;
        int height = 0;
        ASSERT_TRUE(ImageList_GetIconSize(first.GetSystemImageList(small), &width, &height));
        EXPECT_EQ(width, small ? 16 : 32);
        // Indexes start at 0, so the count must be greater than the index: icon 12 needs at least
        // 13 images.
        EXPECT_GT(ImageList_GetImageCount(first.GetSystemImageList(small)), first.GetIconIndex(u"a.eml", small));
    }
}

} // namespace
