// The address-book library as a loadable module: its one export.
#include "platform/wab/wab.h"

extern "C" __attribute__((visibility("default"))) HRESULT WABOpen(LPADRBOOK* addressBook,
                                                                  LPWABOBJECT* wabObject,
                                                                  LPWAB_PARAM param, DWORD reserved) {
    return platform::wab::OpenAddressBook(addressBook, wabObject, param, reserved);
}
