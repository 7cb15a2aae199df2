// The runtime's global namespace table, which it binds to every context it makes.
#include "soapOmbrelH.h"

#include "StorageBinding.nsmap"
