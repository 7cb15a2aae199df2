/*
 * Asks the skin kit afresh on each call, caching nothing.
 */
#include "platform/ui/kits/kit_theme_helper.h"

#include "platform/ui/kits/skin_kit.h"

bool CKitThemeHelper::IsAppThemed() const {
    return SkinIsLoaded() != FALSE;
}
