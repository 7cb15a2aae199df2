/*
 * Puts a catalogue between a device DAO and its files: the constructor gives the DAO an operator
 * that works with both drivers and registers the catalogue driver, which the destructor releases,
 * while path lookups still go to the wrapped DAO.
 */
#include "kessaro_adapter/dao/catalog_decorator.h"

#include <stdexcept>

#include "kessaro_adapter/dao/catalog_file_operator.h"
#include "kessaro_adapter/dao/sql_file_driver.h"
#include "kessaro_adapter/engine/operator_registry.h"

namespace tvn::filedao {

CatalogDecorator::CatalogDecorator(std::shared_ptr<IFileDao> decorated,
                                   std::shared_ptr<drivers::IFileDriver> fileDriver,
                                   std::shared_ptr<diskfiledao::SQLFileDriver> catalogDriver,
                                   const std::u16string& temporaryFolder)
    : AbstractFileDaoDecorator(std::move(decorated)), fileDriver(std::move(fileDriver)),
      catalogDriver(std::move(catalogDriver)) {
    const auto target = getDecoratedDao();
    // this-> is needed here: the parameters of the same names have already been moved from.
    target->setOperator(std::make_shared<CatalogFileOperator>(
        this->fileDriver, this->catalogDriver, target->getBasePath(), temporaryFolder));
    // Comes last, so a throw above leaves nothing registered.
    getOperatorRegistry().add(this->catalogDriver);
}

CatalogDecorator::~CatalogDecorator() {
    // Another stack may share the catalogue's driver and still run.
    getOperatorRegistry().release(catalogDriver);
}

std::u16string CatalogDecorator::getLocalPath(const dao::BusinessObject& item) {
    try {
        return getDecoratedDao()->getLocalPath(item);
    } catch (...) {
        throw std::invalid_argument("bad business object");
    }
}

} // namespace tvn::filedao
