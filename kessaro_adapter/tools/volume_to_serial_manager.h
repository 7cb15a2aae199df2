#pragma once

#include <functional>
#include <memory>
#include <string>

namespace tvn::tools {

// Turns volume paths into serial-based paths for the edition "TRENNICK", so that what
// that edition stores about a removable drive is found again under any drive letter;
// every other edition keeps paths as they are.
class VolumeToSerialManager {
public:
    // The instance for the current branding, made anew when the branding changed.
    // Throws std::runtime_error when no branding is set.
    static std::shared_ptr<VolumeToSerialManager> getInstance();
    // keepsPaths() of the instance for the current branding, told without a lock once known:
    // asked for every listed item.
    static bool currentKeepsPaths();

    explicit VolumeToSerialManager(const std::u16string& branding);

    std::u16string volumeNameToSerialPath(const std::u16string& path) const;
    // True when every path stays as it is: a caller may then spare the copy.
    bool keepsPaths() const { return keeps; }
    const std::u16string& getBranding() const { return branding; }

private:
    static std::u16string trennickVolumeNameToSerialPath(const std::u16string& path);
    static std::u16string identity(const std::u16string& path) { return path; }

    std::u16string branding;
    std::function<std::u16string(const std::u16string&)> mapping;
    bool keeps = false;
};

} // namespace tvn::tools
