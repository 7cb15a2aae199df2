#pragma once

#include "kessaro_adapter/dao/file_driver_decorator.h"
#include "kessaro_adapter/filedao/cypher.h"

namespace tvn::filedao {

// Stores every file of its inner driver as a ciphered envelope. Copies must pass through
// its streams, so it never copies directly.
class EncyptionDecorator : public FileDriverDecorator {
public:
    // With digestFlag, the output streams digest the ciphered bytes as stored.
    EncyptionDecorator(std::shared_ptr<drivers::IFileDriver> inner,
                       std::shared_ptr<dao::ICypher> cypher, bool digestFlag);

    std::shared_ptr<drivers::DriverCapabilities> getCapabilities() const override;
    std::shared_ptr<dao::IInputStream> openInputStream(const std::u16string& path) override;
    std::shared_ptr<dao::IOutputStream> openOutputStream(const std::u16string& path,
                                                         std::uint64_t expectedSize) override;
    // The inner times and, as size, the content length the envelope announces.
    drivers::FileAttributes getFileInfo(const std::u16string& path) override;
    // Sets the times only; the size stays the envelope's.
    drivers::FileAttributes setFileInfo(const std::u16string& path,
                                        const drivers::FileAttributes& attributes) override;
    // The envelope of empty content.
    void createFile(const std::u16string& path) override;

    const std::shared_ptr<dao::ICypher>& getCypher() const { return cypher; }

private:
    std::uint64_t contentLength(const std::u16string& path);

    std::shared_ptr<dao::ICypher> cypher;
    bool digestFlag;
};

} // namespace tvn::filedao
