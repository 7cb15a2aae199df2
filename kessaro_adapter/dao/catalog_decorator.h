#pragma once

#include "kessaro_adapter/dao/file_dao_decorator.h"

namespace tvn::diskfiledao {
class SQLFileDriver;
}

namespace tvn::filedao {

// Turns a device DAO into a catalogued store: its operator becomes a catalogue operator,
// and the catalogue takes part in the engine's transactions while the decorator lives.
class CatalogDecorator : public AbstractFileDaoDecorator {
public:
    CatalogDecorator(std::shared_ptr<IFileDao> decorated,
                     std::shared_ptr<drivers::IFileDriver> fileDriver,
                     std::shared_ptr<diskfiledao::SQLFileDriver> catalogDriver,
                     const std::u16string& temporaryFolder);
    ~CatalogDecorator() override;
    CatalogDecorator(const CatalogDecorator&) = delete;
    CatalogDecorator& operator=(const CatalogDecorator&) = delete;

    // Throws std::invalid_argument "bad business object" for any failure.
    std::u16string getLocalPath(const dao::BusinessObject& item) override;
    const std::shared_ptr<diskfiledao::SQLFileDriver>& getCatalogDriver() const {
        return catalogDriver;
    }

private:
    std::shared_ptr<drivers::IFileDriver> fileDriver;
    std::shared_ptr<diskfiledao::SQLFileDriver> catalogDriver;
};

} // namespace tvn::filedao
