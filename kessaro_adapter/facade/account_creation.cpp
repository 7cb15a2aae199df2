#include "kessaro_adapter/facade/account_creation.h"

#include "kessaro_adapter/facade/kessaro_adapter_impl.h"

#include <string>

extern "C" int KessaroCreateOnlineAccount(const char16_t* email, const char16_t* password) {
    try {
        const auto adapter = KessaroAdapted::providerTwoAdapter();
        if (!adapter || !email || !password)
            return 1;
        return adapter->createOnlineAccount(email, password) ? 0 : 1;
    } catch (...) {
        return 1;
    }
}
