#pragma once

// The standard control classes live in the controls layer.

#include "platform/ui/controls/standard_controls.h"
