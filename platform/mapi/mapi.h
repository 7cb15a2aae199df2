#pragma once

// The messaging interface in one include.

#include "platform/mapi/mapi_functions.h"
#include "platform/mapi/mapi_interfaces.h"
#include "platform/mapi/mapi_tags.h"
#include "platform/mapi/mapi_types.h"
