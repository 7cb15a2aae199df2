#pragma once

// The plug-in's one way to create an account on the own online service: a C symbol of the
// library beside the facade's statics.

#include "kessaro_adapter/facade/adapter_export.h"

#include <memory>

namespace KessaroImpl {
class KessaroAdapterImpl;
}

namespace KessaroAdapted {
// The process adapter while the provider is 2; empty otherwise.
std::shared_ptr<KessaroImpl::KessaroAdapterImpl> providerTwoAdapter();
} // namespace KessaroAdapted

// 0 when the service created the account; 1 under another provider, without an adapter,
// for a text that is null or holds a lone surrogate, or on any failure. Runs on the calling thread and never throws.
extern "C" KESSARO_ADAPTER_API int KessaroCreateOnlineAccount(const char16_t* email,
                                                              const char16_t* password);
