#pragma once

// Marks what libKessaroAdapter.so exports; everything else is built hidden.
#define KESSARO_ADAPTER_API __attribute__((visibility("default")))
