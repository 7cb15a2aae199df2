/*
 * Compares the XML that HostFileDao writes for one item with fixed expected text. Each test builds
 * its DAO over a DiskTree, and describe turns one id into a single string of XML. The cases cover
 * a file, a folder with include and exclude rules, and ids that yield no content.
 */
#include <gtest/gtest.h>

#include <tinyxml.h>

#include <ctime>

#include "kessaro_adapter/dao/disk_file_dao.h"
#include "kessaro_adapter/dao/test_support/disk_tree.h"
#include "kessaro_adapter/tools/file_system_tools.h"
#include "testing/files/scoped_environment.h"

namespace tvn::diskfiledao {
namespace {

using dao::testing::DiskTree;

// The element starts bare, so an id for which toXml adds nothing prints as "<item />". Stream
// printing leaves out line breaks and indentation, which lets the result be compared as one
// string.
std::string describe(filedao::IFileDao& dao, const std::string& id) {
    TiXmlElement item("item");
    dao.toXml(id, item);
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    item.Accept(&printer);
    return printer.CStr();
}

class ItemXmlTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The expected text contains a local time, so the zone is pinned; tzset makes the C
        // library read TZ again.
        environment.Set("TZ", "Europe/Paris");
        ::tzset();
    }
    void TearDown() override { ::tzset(); }

    testfiles::ScopedEnvironment environment;
    DiskTree disk;
};

TEST_F(ItemXmlTest, AFileIsDescribedAsTheGoldenText) {
    disk.file("Data/a.txt", std::string(1536, 'x'));
    // 2009-03-05 14:07:02 UTC, 15:07:02 in Paris.
    ASSERT_TRUE(tools::FileSystemTools::setLastWriteTime(u"D:/Data/a.txt", 1236262022));
    HostFileDao host(u"HPFS", DiskTree::rule({u"D:/Data"}, {}), false, false);
    host.begin();
    host.getChildren("D:/DATA/");
    EXPECT_EQ(describe(host, "D:/DATA/A.TXT/"),
              "<item><id>HPFS:D:/DATA/A.TXT/</id><name>a.txt</name><parent>HPFS:D:/DATA/</parent>"
              "<leaf>true</leaf><uri>D:/Data/a.txt</uri><size>1536</size>"
              "<lastModification>20090305T150702</lastModification>"
              "<lastModificationUTC>20090305T140702</lastModificationUTC></item>");
}

TEST_F(ItemXmlTest, AFolderCarriesTheFlagsOfTheRule) {
    disk.file("Data/Temp/t.txt");
    // Data is included and its subfolder Temp excluded, hence the expected flags 1, 0 and 1.
    HostFileDao host(u"HPFS", DiskTree::rule({u"D:/Data"}, {u"D:/Data/Temp"}), false, false);
    host.begin();
    EXPECT_EQ(describe(host, "D:/DATA/"),
              "<item><id>HPFS:D:/DATA/</id><name>Data</name><parent>HPFS:</parent>"
              "<leaf>false</leaf><uri>D:/Data</uri>"
              "<isIncluded>1</isIncluded><hasChildrenUriIncluded>0</hasChildrenUriIncluded>"
              "<hasChildrenUriExcluded>1</hasChildrenUriExcluded><hasChildren>true</hasChildren>"
              "</item>");
}

TEST_F(ItemXmlTest, TheRootAndUnknownIdsWriteNothing) {
    HostFileDao host(u"HPFS", DiskTree::rule({}, {}), false, false);
    EXPECT_EQ(describe(host, ""), "<item />");
    EXPECT_EQ(describe(host, "D:/NEVER/"), "<item />");
}

} // namespace
} // namespace tvn::diskfiledao
