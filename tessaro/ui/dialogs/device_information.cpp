/*
 * Fills a dialog with facts about the drive that holds the application's data. On opening, the
 * drive path taken from the application feeds two independent lookups: disk space for the size
 * fields, and drive details for name and serial. Either can come back with nothing while the other
 * still shows its fields. Disk space comes from the system unless a replacement query has been
 * set, and that query is shared by all instances.
 */
#include "tessaro/ui/dialogs/device_information.h"

#include "platform/places/places.h"
#include "platform/text/format.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/kits/skin_kit.h"
#include "tessaro/app_services/application.h"
#include "tessaro/sync/profile.h"
#include "tessaro/toolbox/drive_detection.h"
#include "tessaro/toolbox/trace_log.h"
#include "tessaro/ui/dialogs/dialogs_common.h"

#include <sys/statvfs.h>

namespace {

constexpr std::uint64_t Megabyte = 1048576;

// A function-local static handed out by reference, so the setter and DiskSpace work on the same
// object. It stays set until it is replaced; assigning nullptr makes it test false again.
CDeviceInformation::DiskSpaceQuery& QueryForTests() {
    static CDeviceInformation::DiskSpaceQuery query;
    return query;
}

bool DiskSpace(const std::u16string& path, std::uint64_t& total, std::uint64_t& free) {
    if (QueryForTests())
        return QueryForTests()(path, total, free);
    struct statvfs disk {};
    if (path.empty() || statvfs(platform::ToLinuxPath(path).c_str(), &disk) != 0)
        return false;
    // Block counts are in units of f_frsize; widening before the multiplication keeps large disks
    // from overflowing a narrower type.
    total = static_cast<std::uint64_t>(disk.f_blocks) * disk.f_frsize;
    free = static_cast<std::uint64_t>(disk.f_bfree) * disk.f_frsize;
    return true;
}

std::u16string Megabytes(std::uint64_t value) { return platform::Format(u"%d MB", static_cast<int>(value)); }

} // namespace

void CDeviceInformation::SetDiskSpaceForTests(DiskSpaceQuery query) { QueryForTests() = std::move(query); }

std::u16string CDeviceInformation::DeviceNameOf(const std::u16string& vendor, const std::u16string& product) {
    if (!vendor.empty() && !product.empty())
        return vendor + u"-" + product;
    return vendor.empty() ? product : vendor;
}

CDeviceInformation::CDeviceInformation(CWnd* parent) : CDialogFather(DeviceInformationTemplate, parent) {}

BOOL CDeviceInformation::OnInitDialog() {
    TraceWriteA(0, "CDeviceInformation::OnInitDialog IN");
    CDialogFather::OnInitDialog();
    cOk.SubclassButton(nullptr, IDOK, this, cSkinned);
    if (cSkinned)
        SkinSetDialogSkin(m_hWnd, u"DialogTolvane");
    SetDlgItemText(1327, MessageText(534));
    SetDlgItemText(1329, MessageText(536));
    SetDlgItemText(1337, MessageText(819));
    SetDlgItemText(1331, MessageText(532));
    SetDlgItemText(1334, MessageText(535));
    SetDlgItemText(IDOK, MessageText(561));

    IApplication* application = GetApplication();
    const std::u16string drive = application != nullptr ? application->GetDataDrive() : std::u16string();
    std::uint64_t total = 0;
    std::uint64_t free = 0;
    if (DiskSpace(drive, total, free)) {
        cTotalMegabytes = total / Megabyte;
        cUsedMegabytes = (total - free) / Megabyte;
        SetDlgItemText(DeviceSize, Megabytes(cTotalMegabytes));
        // Derived from the two rounded figures, so used and available add up to the size shown.
        // With 11085760 bytes in total and 5942880 free, size is 10 and used is 4, giving 6,
        // although the free bytes alone would round down to 5.
        SetDlgItemText(DeviceAvailable, Megabytes(cTotalMegabytes - cUsedMegabytes));
        tvnSync::IProfile* profile = ActiveProfile();
        cProfileMegabytes = profile != nullptr ? profile->GetDataSize() / Megabyte : 0;
        SetDlgItemText(DeviceProfileSize, Megabytes(cProfileMegabytes));
    }
    if (!drive.empty()) {
        DriveInfo info;
        // A non-ASCII first character becomes 0 instead of being cut down to some unrelated
        // letter.
        GetDriveInfoByLetter(static_cast<char>(drive[0] < 0x80 ? drive[0] : 0), info);
        SetDlgItemText(DeviceName, DeviceNameOf(info.vid, info.product));
        SetDlgItemText(DeviceSerial, info.letter != 0 ? info.serial : std::u16string());
    }
    // The values in the interface font made heavier.
    SetWeightedFont(*this, 600, cValueFont, {DeviceName, DeviceSerial, DeviceAvailable, DeviceSize, DeviceProfileSize});
    TraceWriteA(0, "CDeviceInformation::OnInitDialog OUT");
    return TRUE;
}
