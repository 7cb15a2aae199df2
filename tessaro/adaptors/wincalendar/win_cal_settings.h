#pragma once

// "Settings.xml" of the Windows Calendar folder: the calendars and calendar
// groups with their colour and display states, read and edited as a DOM.
// Every edit writes the whole file; a new file is made when none exists.

#include <xercesc/dom/DOM.hpp>

#include <string>
#include <vector>

namespace tvnDB {

inline constexpr int kWinCalAlreadyOpen = 0x10043;
inline constexpr int kWinCalNotOpen = 0x10044;
inline constexpr int kWinCalBadArgument = 0x10004;
inline constexpr int kWinCalNotFound = 0x10011;
inline constexpr int kWinCalNoSuchNode = 0x100002;
inline constexpr int kWinCalNodeFailure = 0x100001;
inline constexpr int kWinCalXmlError = 0x10094;
inline constexpr int kWinCalDomError = 0x10096;
inline constexpr int kWinCalInitializeError = 0x1008F;
inline constexpr int kWinCalSaveError = 0x10095;

struct WinCalCalendarRecord {
    std::u16string name;
    std::u16string parentName;
    bool operator==(const WinCalCalendarRecord&) const = default;
};

struct WinCalGroupRecord {
    std::u16string name;
    std::u16string parentName;
    int calendarCount = 0;
    int groupCount = 0;
    bool operator==(const WinCalGroupRecord&) const = default;
};

class CWinCalSettings {
public:
    using Element = xercesc::DOMElement;

    // Opens the settings file of the calendars folder `folder`, creating it
    // when missing.
    explicit CWinCalSettings(const std::u16string& folder);
    ~CWinCalSettings();
    CWinCalSettings(const CWinCalSettings&) = delete;
    CWinCalSettings& operator=(const CWinCalSettings&) = delete;

    int OpenXMLDoc(const std::u16string& folder);
    int CloseXMLDoc();
    int CreateNewDocument();
    int SaveChange();
    bool IsOpen() const { return open_; }
    const std::u16string& GetPath() const { return path_; }

    int InsertNodeFolder(const std::u16string& name);
    int InsertNodeCalendar(const std::u16string& name, const std::u16string& group);
    // `kind` is the item kind: 8 a group, 64 a calendar.
    int UpdateNode(const std::u16string& oldName, const std::u16string& newName, int kind);
    int RemoveNode(const std::u16string& name, int kind);
    int RemoveAllNode(const std::u16string& group, int kind, const std::u16string& keep);
    int RemoveAllNodeCalendar();

    // An empty name or "ROOT" is the root element, "*ROOT*" the "X-Root" one.
    int GetNodeByName(const std::u16string& name, Element* start, int kind, Element** out);
    int GetNameNode(Element* element, std::u16string& name);
    int SetNameNode(Element* element, const std::u16string& name);
    int GetParentNameByNode(Element* element, std::u16string& name);
    int GetNodeNbSubItems(Element* element, int kind, int& count);
    int GetRootChildNbCalendarItems(int& count);
    int ExtractNodeFolder(const std::u16string& name, int& calendars, int& groups);
    int ExtractNodeCalendar(const std::u16string& name, const std::u16string& group);
    // The calendars directly inside a group.
    int GetNodeList1(std::vector<WinCalCalendarRecord>& list, const std::u16string& group);
    // Every calendar.
    int GetNodeList2(std::vector<WinCalCalendarRecord>& list);
    // Every group.
    int GetNodeList3(std::vector<WinCalGroupRecord>& list);
    int GetRootFolder(WinCalGroupRecord& record);
    int GetXGroupNodeList(Element* element, std::vector<Element*>* list);
    int GetVCalendarNodeList(Element* element, std::vector<Element*>* list);
    int IsValidPath(const std::u16string&) { return 0; }

private:
    int Parse();
    Element* AppendElement(Element* parent, const std::u16string& name,
                           const std::u16string& text);
    int SetNameNodeContent(Element* element, const std::u16string& name);
    int InsertFolder(const std::u16string& name);
    template <class Operation> int Guarded(const char* operation, Operation&& body);

    xercesc::DOMDocument* document_ = nullptr;
    Element* root_ = nullptr;
    Element* working_ = nullptr;
    std::u16string path_;
    bool open_ = false;
    bool platformUp_ = false;
};

} // namespace tvnDB
