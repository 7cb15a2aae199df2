// The runtime's global namespace table, which it binds to every context it makes.
#include "StorageBinding.nsmap"
#include "soapOmbrelH.h"
