#pragma once

// The main window on a sample store, in its mail, calendar and files views, in
// English, Arabic (right to left) and Japanese: main_window_<view>_<language>.png.

#include <filesystem>
#include <memory>
#include <string>

namespace platform {
class QtPresenter;
}
namespace tvnSync {
class CSyncRules;
class IProfile;
}

// A profile "Sample" in a temporary folder, with the program's settings folder there
// too (not the user's); the folder goes and the settings folder is put back with it.
class SampleProfile {
public:
    explicit SampleProfile(const char* folderPrefix);
    ~SampleProfile();
    SampleProfile(const SampleProfile&) = delete;
    SampleProfile& operator=(const SampleProfile&) = delete;

    // None when the profile could not be made.
    tvnSync::IProfile* Profile() const { return profile_; }

private:
    std::filesystem::path root_;
    bool hadConfigHome_ = false;
    std::string savedConfigHome_;
    std::unique_ptr<tvnSync::CSyncRules> rules_;
    tvnSync::IProfile* profile_ = nullptr;
};

// Answers the number of pictures that could not be written.
int RenderMainWindowSamples(platform::QtPresenter& presenter, const std::filesystem::path& folder);
