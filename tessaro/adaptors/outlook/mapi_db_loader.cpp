/*
 * Keeps MAPIInitialize and MAPIUninitialize paired by a flag: Unload undoes just a load that
 * succeeded, and a Load after it initialises again.
 */
#include "tessaro/adaptors/outlook/mapi_db_loader.h"

#include "platform/mapi/mapi_functions.h"
#include "tessaro/toolbox/trace_log.h"

namespace tvnDB {

MAPIDBLoader::~MAPIDBLoader() {
    Unload();
}

std::int32_t MAPIDBLoader::Load() {
    // The flag is set on result 0 alone, so this answer is 0.
    if (cLoaded != 0)
        return cLastResult;
    TraceWrite(20, u"MAPIDBLoader::Load MAPIInitialize");
    const HRESULT result = MAPIInitialize(nullptr);
    if (result == 0)
        cLoaded = 1;
    cLastResult = result;
    return result;
}

void MAPIDBLoader::Unload() {
    if (cLoaded == 0)
        return;
    TraceWrite(20, u"MAPIDBLoader::Unload MAPIUninitialize");
    MAPIUninitialize();
    cLoaded = 0;
}

MAPIDBLoader& MAPIDBLoader::Instance() {
    static MAPIDBLoader loader;
    return loader;
}

} // namespace tvnDB
