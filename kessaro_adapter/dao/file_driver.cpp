#include "kessaro_adapter/dao/file_driver.h"

#include <stdexcept>

namespace tvn::filedao {

void AbstractFileDriver::directCopy(const std::u16string&, const std::u16string&) {
    throw std::logic_error("Direct copy not supported, bad driver");
}

std::shared_ptr<dao::IInputStream> AbstractFileDriver::openInputStream(const std::u16string&) {
    throw std::logic_error("Streaming not supported, bad driver");
}

std::shared_ptr<dao::IOutputStream> AbstractFileDriver::openOutputStream(const std::u16string&,
                                                                             std::uint64_t) {
    throw std::logic_error("Streaming not supported, bad driver");
}

void AbstractFileDriver::readWithStreamUser(const std::u16string&,
                                            const std::shared_ptr<dao::IInputStream>&) {
    throw std::logic_error("StreamUser not supported, bad driver");
}

void AbstractFileDriver::writeWithStreamUser(const std::u16string&,
                                             const std::shared_ptr<dao::IOutputStream>&) {
    throw std::logic_error("StreamUser not supported, bad driver");
}

std::string AbstractFileDriver::computeSha(const std::u16string&) { return {}; }

std::string AbstractFileDriver::computeMd5(const std::u16string&) { return {}; }

std::shared_ptr<drivers::ITransaction> AbstractFileDriver::beginTransaction() {
    throw std::logic_error("Transaction not supported, bad driver");
}

} // namespace tvn::filedao
