#pragma once

// The owner-draw structures live with the controls that send them.

#include "platform/ui/controls/owner_draw.h"
