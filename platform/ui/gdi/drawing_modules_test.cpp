/*
 * Drives the module table through load, lookup and free, then through a switch that takes parts of
 * it away. The table outlives each test, so every successful load is paired with a free to leave
 * the counts as they were.
 */
#include "platform/ui/gdi/drawing_modules.h"

#include "platform/ui/gdi/colour_luminance.h"
#include "platform/win32/last_error.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(DrawingModules, EachModuleGivesItsOwnFunctionWhateverTheCaseOfItsName) {
    // Counts are compared with this starting value, since loads made elsewhere in the process
    // would show in the total.
    const int before = DrawingModuleLoads();
    HMODULE msimg = LoadDrawingModule(u"Msimg32.dll");
    HMODULE shlwapi = LoadDrawingModule(u"SHLWAPI.DLL");
    ASSERT_NE(msimg, nullptr);
    ASSERT_NE(shlwapi, nullptr);
    EXPECT_EQ(DrawingModuleLoads(), before + 2);
    EXPECT_NE(GetDrawingFunction(msimg, "GradientFill"), nullptr);
    auto adjust = reinterpret_cast<ColorAdjustLumaFunction>(GetDrawingFunction(shlwapi, "ColorAdjustLuma"));
    ASSERT_NE(adjust, nullptr);
    // Calling through the pointer proves that the cast type fits and that the address is the
    // layer's own function.
    EXPECT_EQ(adjust(RGB(214, 240, 253), 350, TRUE), ColorAdjustLuma(RGB(214, 240, 253), 350, TRUE));
    // A function of the other module is not this one's.
    EXPECT_EQ(GetDrawingFunction(msimg, "ColorAdjustLuma"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_TRUE(FreeDrawingModule(msimg));
    EXPECT_TRUE(FreeDrawingModule(shlwapi));
    EXPECT_EQ(DrawingModuleLoads(), before);
    // Freed as often as loaded: the handle is no longer good.
    EXPECT_FALSE(FreeDrawingModule(msimg));
    EXPECT_EQ(GetDrawingFunction(msimg, "GradientFill"), nullptr);
    EXPECT_EQ(LoadDrawingModule(u"user32.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(DrawingModules, SwitchedOffModulesAndFunctionsAreMissingUntilTheSwitchEnds) {
    {
        DrawingModulesSwitch missing;
        missing.SetModuleAvailable(u"msimg32.dll", false);
        EXPECT_EQ(LoadDrawingModule(u"Msimg32.dll"), nullptr);
        // Turning the module back on by hand leaves the missing function as the one thing for the
        // switch's end to undo.
        missing.SetModuleAvailable(u"msimg32.dll", true);
        missing.SetFunctionAvailable("ColorAdjustLuma", false);
        HMODULE shlwapi = LoadDrawingModule(u"shlwapi.dll");
        // The module still loads; just its function is missing.
        ASSERT_NE(shlwapi, nullptr);
        EXPECT_EQ(GetDrawingFunction(shlwapi, "ColorAdjustLuma"), nullptr);
        // Freed here because the switch's end restores availability but not load counts.
        FreeDrawingModule(shlwapi);
    }
    HMODULE shlwapi = LoadDrawingModule(u"shlwapi.dll");
    EXPECT_NE(GetDrawingFunction(shlwapi, "ColorAdjustLuma"), nullptr);
    FreeDrawingModule(shlwapi);
}

} // namespace
} // namespace platform
