/*
 * These tests run the reading actions against DAOs over a temporary disk tree and compare the
 * queued events with the expected sequence. Most checks go through a compact text form of each
 * event, which shows its type, parent id and item count. The last test compares the full XML
 * instead, so attribute and child layout are covered there.
 */
#include "kessaro_adapter/sync_engine/item_reading.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include "kessaro_adapter/dao/disk_file_dao.h"
#include "kessaro_adapter/dao/test_support/disk_tree.h"
#include "kessaro_adapter/engine/test_support/event_xml.h"

namespace tvn::app {
namespace {

using dao::testing::DiskTree;

// Each event as its type and, for an info event, the number of items it lists.
std::vector<std::string> shape(events::EventQueue& queue) {
    std::vector<std::string> result;
    // Empties the queue, so a second call sees only the events pushed after this one.
    for (const auto& event : queue.popMany(-1)) {
        TiXmlElement element("event");
        event->toXml(element);
        // A missing parentId shows as "-" and an empty one as nothing, which keeps the two cases
        // apart.
        std::string entry = event->getType() + " " + (element.Attribute("parentId") ? element.Attribute("parentId") : "-");
        if (const TiXmlElement* items = element.FirstChildElement("items")) {
            int count = 0;
            for (const TiXmlElement* item = items->FirstChildElement("item"); item;
                 item = item->NextSiblingElement("item"))
                ++count;
            // Appended only when there is an "items" child, so an info event with an empty list
            // reads "0" while begin and end events have no number.
            entry += " " + std::to_string(count);
        }
        result.push_back(entry);
    }
    return result;
}

TEST(ReadChildrenAction, ChildrenComeInPagesOfThePageSize) {
    DiskTree disk;
    // The cases cover a partial last page, an exact multiple of the page size (which ends with an
    // empty page), paging switched off by 0, and a folder without children.
    const struct {
        int children, pageSize;
        std::vector<std::string> events;
    } cases[] = {
        {5, 2, {"read_item_info 2", "read_item_info 2", "read_item_info 1"}},
        {4, 2, {"read_item_info 2", "read_item_info 2", "read_item_info 0"}},
        {5, 0, {"read_item_info 5"}},
        {0, 2, {"read_item_info 0"}},
    };
    int folder = 0;
    for (const auto& c : cases) {
        // The disk is shared by all cases, so each one gets a folder of its own: f0, f1 and so on.
        const std::string name = "f" + std::to_string(folder++);
        disk.folder(name);
        for (int i = 0; i < c.children; ++i)
            disk.file(name + "/c" + std::to_string(i));
        const std::u16string path = u"D:/" + std::u16string(name.begin(), name.end());
        auto dao = std::make_shared<diskfiledao::HostFileDao>(u"HPFS", DiskTree::rule({path}, {}),
                                                              false, false);
        DiskTree::walk(*dao);
        auto queue = std::make_shared<events::EventQueue>();
        // The number was already incremented above, hence the minus one. The id is in upper case
        // although the folder was created as "f0".
        const std::string id = "D:/F" + std::to_string(folder - 1) + "/";
        ReadChildrenAction(id, dao, c.pageSize, queue).execute();
        std::vector<std::string> expected{"read_item_begin HPFS:" + id};
        // "read_item_info" is 14 characters long, so the cut puts the id between type and count:
        // "read_item_info 2" becomes "read_item_info HPFS:D:/F0/ 2".
        for (const auto& info : c.events)
            expected.push_back(info.substr(0, 14) + " HPFS:" + id + info.substr(14));
        expected.push_back("read_item_end HPFS:" + id);
        EXPECT_EQ(shape(*queue), expected);
    }
}

TEST(ReadItemsAction, DescribesTheItemsItsDaosFind) {
    DiskTree disk;
    disk.file("data/a.txt", "alpha");
    auto dao = std::make_shared<diskfiledao::HostFileDao>(u"HPFS", DiskTree::rule({u"D:/data"}, {}),
                                                          false, false);
    DiskTree::walk(*dao);
    auto queue = std::make_shared<events::EventQueue>();
    // An empty list still gives one info event, with no items.
    ReadItemsAction(queue, {}).execute();
    // One id exists and the other does not, so the second event lists a single item.
    ReadItemsAction(queue, {{"D:/DATA/A.TXT/", dao}, {"D:/NONE/", dao}}).execute();
    ReadItemsEndAction(queue).execute();
    // The two spaces surround the empty parent id.
    EXPECT_EQ(shape(*queue), (std::vector<std::string>{"read_item_info  0", "read_item_info  1",
                                                       "read_item_end "}));
}

TEST(ReadChildrenAction, AnUnknownParentThrowsBeforeAnyEvent) {
    DiskTree disk;
    auto dao = std::make_shared<diskfiledao::HostFileDao>(u"HPFS", DiskTree::rule({u"D:/data"}, {}),
                                                          false, false);
    auto queue = std::make_shared<events::EventQueue>();
    // The exception comes from resolving the full id, which happens outside the action's own try
    // block, so not even an end event is queued.
    EXPECT_THROW(ReadChildrenAction("D:/NONE/", dao, 2, queue).execute(), std::invalid_argument);
    EXPECT_TRUE(queue->popMany(-1).empty());
}

TEST(ItemReadingEvents, FixedEventsWriteTheirTypeAndContent) {
    TiXmlElement items("items");
    items.InsertEndChild(TiXmlElement("item"));
    // The info case shows parentId inside the opening tag although it is set after the child is
    // added. The system event case checks the conversion to UTF-8: U+00E9 must come out as the
    // bytes C3 A9.
    const struct {
        std::shared_ptr<events::IEvent> event;
        std::string xml;
    } cases[] = {
        {std::make_shared<ReadItemsBeginEvent>("HPFS:D:/"),
         "<event type=\"read_item_begin\" parentId=\"HPFS:D:/\" />"},
        {std::make_shared<ReadItemsInfoEvent>(items, "p"),
         "<event type=\"read_item_info\" parentId=\"p\"><items><item /></items></event>"},
        {std::make_shared<GetChildrenBeginEvent>(), "<event type=\"get_children_begin\" />"},
        {std::make_shared<GetChildrenInfoEvent>(items),
         "<event type=\"get_children_info\"><items><item /></items></event>"},
        {std::make_shared<system::SystemEvent>(u"--force-backup \u00e9"),
         "<event type=\"sys_event\"><message>--force-backup \xc3\xa9</message></event>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(events::testing::xmlOf(*c.event), c.xml);
}

} // namespace
} // namespace tvn::app
