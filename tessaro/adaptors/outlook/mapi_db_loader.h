#pragma once

// Makes the MAPI library ready once for the whole program: the first
// successful Load initialises it, and it stays initialised until the program
// ends, when the one loader object's destructor uninitialises it.

#include <cstdint>

namespace tvnDB {

class MAPIDBLoader {
public:
    MAPIDBLoader() = default;
    MAPIDBLoader(const MAPIDBLoader&) = delete;
    MAPIDBLoader& operator=(const MAPIDBLoader&) = delete;
    virtual ~MAPIDBLoader();

    // 0 once loaded; a failed initialisation is tried again by the next Load.
    std::int32_t Load();
    void Unload();

    bool IsLoaded() const { return cLoaded != 0; }
    std::int32_t LastResult() const { return cLastResult; }

    // The program's loader.
    static MAPIDBLoader& Instance();

private:
    std::uint8_t cLoaded = 0;
    std::int32_t cLastResult = 0;
};

} // namespace tvnDB
