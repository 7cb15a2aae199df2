#pragma once

// The small XML file on a PC, in the user's application-data folder, that holds the id
// given to that PC the first time one of its profiles recognised it as its source PC.
// Shared by every profile and drive used on the PC; loaded afresh by every call.

#include <filesystem>
#include <string>

namespace tvnSync {

inline constexpr int FlagFileCannotLoad = 0x1000D;
inline constexpr int FlagFileCannotCreate = 0x1000C;
inline constexpr int FlagFileNoElement = 0x10011;

class ComputerFlagFile {
public:
    explicit ComputerFlagFile(std::filesystem::path path) : cPath(std::move(path)) {}

    // The flag file of this user's PC.
    static std::filesystem::path DefaultPath();

    int GetComputerId(std::u16string& id) const;
    // Creates the file when it cannot be loaded; a file without the element is left as it is.
    int SetComputerId(const std::u16string& id) const;
    int GetNodeValue(const std::string& name, std::string& value) const;
    // Saves the document also when the element is missing.
    int SetNodeValue(const std::string& name, const std::string& value) const;
    // A fresh document with an empty id, in place of whatever stood at the path.
    bool CreateFlagFile() const;

    // The file can be opened for reading.
    bool Exists() const;
    // It loads and has a top-level "ComputerId" element.
    bool IsNewFormat() const;

    const std::filesystem::path& GetPath() const { return cPath; }

private:
    std::filesystem::path cPath;
};

} // namespace tvnSync
