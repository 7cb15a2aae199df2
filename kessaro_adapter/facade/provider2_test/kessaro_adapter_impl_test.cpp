#include "kessaro_adapter/facade/kessaro_adapter_impl.h"

#include <gtest/gtest.h>
