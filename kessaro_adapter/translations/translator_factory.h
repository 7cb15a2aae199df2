#pragma once

#include "kessaro_adapter/translations/translator.h"

#include <memory>
#include <string>

namespace tvn::translator {

class ITranslatorFactory {
public:
    virtual ~ITranslatorFactory() = default;
    virtual std::shared_ptr<ITranslator> create(const std::u16string& locale,
                                                const TextMap& properties) const = 0;
};

// Makes a new translator on every call (no cache): the catalogue whose locale code equals
// locale exactly, or the English one for any other code.
class TranslatorFactory : public ITranslatorFactory {
public:
    std::shared_ptr<ITranslator> create(const std::u16string& locale,
                                        const TextMap& properties) const override;
};

} // namespace tvn::translator
