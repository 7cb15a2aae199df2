#pragma once

// The device information dialog (template 433): the data drive's device name,
// serial number, size and available space, and how much the active profile's
// data folder takes, in megabytes.

#include "platform/ui/gdi/cfont.h"
#include "tessaro/ui/framework/button_tolvane.h"
#include "tessaro/ui/framework/dialog_father.h"

#include <cstdint>
#include <functional>
#include <string>

inline constexpr int DeviceInformationTemplate = 433;
inline constexpr int DeviceName = 1328;
inline constexpr int DeviceSize = 1330;
inline constexpr int DeviceProfileSize = 1338;
inline constexpr int DeviceAvailable = 1332;
inline constexpr int DeviceSerial = 1335;

class CDeviceInformation : public CDialogFather {
public:
    explicit CDeviceInformation(CWnd* parent);

    BOOL OnInitDialog() override;

    // The sizes of the disk that holds a path: false when the system refuses.
    using DiskSpaceQuery = std::function<bool(const std::u16string& path, std::uint64_t& total, std::uint64_t& free)>;
    // Unset: the system's answer for the path.
    static void SetDiskSpaceForTests(DiskSpaceQuery query);
    // The device name as the dialog shows it: vendor, "-" and product, or the one present.
    static std::u16string DeviceNameOf(const std::u16string& vendor, const std::u16string& product);

private:
    CFont cValueFont;
    std::uint64_t cTotalMegabytes = 0;
    std::uint64_t cUsedMegabytes = 0;
    std::uint64_t cProfileMegabytes = 0;
    CButtonTolvaneStandart cOk;
};
