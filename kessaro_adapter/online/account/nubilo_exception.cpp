/*
 * Joins message and code once, in the constructor, so what() only returns a pointer and cannot
 * throw.
 */
#include "kessaro_adapter/online/account/nubilo_exception.h"

namespace tvn::online {

NubiloException::NubiloException(const std::string& message, int code)
    : SerializableException(message, code), text(message + "\ncode: " + std::to_string(code)) {}

const char* NubiloException::what() const noexcept {
    return text.c_str();
}

} // namespace tvn::online
