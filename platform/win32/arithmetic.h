#pragma once

// Integer arithmetic of the system's own, as code that scales sizes uses it.

#include "platform/win32/types.h"

// number * numerator / denominator through 64 bits, rounded half away from
// zero; -1 when the denominator is 0 or the result does not fit in an int.
int MulDiv(int number, int numerator, int denominator);
