/*
 * Turns the skin kit's success into 0 and its failure into 1, and keeps the chosen skin id in one
 * shared object. The kit must be started before a skin can load. The id is kept apart from the
 * load's result, so IsSkinned tells what was chosen, not what is loaded.
 */
#include "tessaro/ui/framework/tolvane_skin.h"

#include "platform/ui/kits/skin_kit.h"
#include "platform/win32/modules.h"
#include "tessaro/toolbox/trace_log.h"

namespace {
constexpr char16_t SkinResourceType[] = u"SKINMAGIC";
}

int CTolvaneSkin::LoadSkinLib() {
    return SkinStart(GetModuleHandleW(nullptr), u"IHM", nullptr, nullptr) ? 0 : 1;
}

int CTolvaneSkin::UnLoadSkinLib() {
    SkinStop();
    return 0;
}

int CTolvaneSkin::LoadSplahScreenSkin() {
    const BOOL loaded = SkinLoadFromResource(GetModuleHandleW(nullptr), u"SPLASH_SCREEN", SkinResourceType);
    TraceWriteA(30, "CTolvaneSkin::LoadSplahScreenSkin() res:<%d>!=0", static_cast<int>(loaded));
    return loaded ? 0 : 1;
}

int CTolvaneSkin::ApplySkin(int id) {
    // SetSkin(2), for example, returns 0 without a load, and IsSkinned then answers true.
    if (id != TolvaneSkinId)
        return 0;
    return SkinLoadFromResource(GetModuleHandleW(nullptr), u"TOLVANEV9SKIN", SkinResourceType) ? 0 : 1;
}

int CTolvaneSkin::SetSkin(int id) {
    const int result = ApplySkin(id);
    cSkin = id;
    return result;
}

std::u16string CTolvaneSkin::GetSkinName() const { return cSkin == 0 ? u"none" : u""; }

CTolvaneSkin& GetTolvaneSkin() {
    static CTolvaneSkin skin;
    return skin;
}
