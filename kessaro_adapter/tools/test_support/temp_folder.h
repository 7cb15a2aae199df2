#pragma once

#include <string>

namespace tvn::tools::testing {

// A fresh folder under the system's temporary folder, removed with everything in it
// when the object goes.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return root; }
    std::u16string widePath() const;
    // root + "/" + relative
    std::string at(const std::string& relative) const;
    std::u16string wideAt(const std::string& relative) const;

private:
    std::string root;
};

// Small file helpers for test set-ups (Linux paths).
void writeFile(const std::string& path, const std::string& content);
std::string readFile(const std::string& path);
bool exists(const std::string& path);
void makeFolders(const std::string& path);

} // namespace tvn::tools::testing
