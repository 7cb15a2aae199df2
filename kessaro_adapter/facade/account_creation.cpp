#include "kessaro_adapter/facade/account_creation.h"

#include "kessaro_adapter/facade/kessaro_adapter_impl.h"
#include "kessaro_adapter/tools/string_conversion.h"

#include <string>

extern "C" int KessaroCreateOnlineAccount(const char16_t* email, const char16_t* password) {
    try {
        const auto adapter = KessaroAdapted::providerTwoAdapter();
        if (!adapter || !email || !password)
            return 1;
        // A lone surrogate has no UTF-8 form: the service would get another name or password.
        if (!tvn::tools::isValidUtf16(email) || !tvn::tools::isValidUtf16(password))
            return 1;
        return adapter->createOnlineAccount(email, password) ? 0 : 1;
    } catch (...) {
        return 1;
    }
}
