#pragma once

#include "kessaro_adapter/tools/serializable_exception.h"

#include <string>

namespace tvn::online {

// The online services' failure: what() is the message, a line break, "code: " and the code.
class NubiloException : public tools::SerializableException {
public:
    NubiloException(const std::string& message, int code);
    const char* what() const noexcept override;

private:
    std::string text;
};

} // namespace tvn::online
