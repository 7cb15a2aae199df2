/*
 * Checks the text lookup and the language change against the real catalogue, with a double in the
 * engine's place that records what it is told. The current language lives in an object that
 * outlasts each test, so the fixture sets it to 1 both before and after.
 */
#include "nubilo/core/plugin_texts.h"

#include "catalogue/catalogue.h"
#include "nubilo/core/plugin_state.h"
#include "nubilo/core/test_support/facade_double.h"
#include "tessaro/app_services/localization.h"

#include <gtest/gtest.h>

namespace {

using nubilo::testing::FacadeDouble;

class PluginTextsTest : public ::testing::Test {
protected:
    void SetUp() override {
        nubilo::ResetPluginState();
        GetLocalization().SetLanguage(1);
        // The double throws on other calls until a provider is chosen.
        facade_.SetOnlineProvider(1);
        // Choosing the provider was itself recorded, and a test here expects an empty record.
        facade_.ClearCalls();
    }
    void TearDown() override { GetLocalization().SetLanguage(1); }

    FacadeDouble facade_;
};

TEST_F(PluginTextsTest, GermanBecomesCurrentAndTheEngineHearsDeDe) {
    nubilo::ChangeLanguage(7);
    EXPECT_EQ(nubilo::Text(4392), GetCatalogueText_de(4392));
    EXPECT_NE(nubilo::Text(4392), LoadEnglishCatalogueString(4392));
    EXPECT_EQ(facade_.TextsPassed("SetUserLanguage"), std::vector<std::u16string>{u"de-DE"});
}

TEST_F(PluginTextsTest, HebrewShowsEnglishTextsAndTheEngineHearsHbHb) {
    nubilo::ChangeLanguage(10);
    EXPECT_EQ(nubilo::Text(4390), LoadEnglishCatalogueString(4390));
    EXPECT_EQ(facade_.TextsPassed("SetUserLanguage"), std::vector<std::u16string>{u"hb-HB"});
}

TEST_F(PluginTextsTest, TheSameLanguageAgainTellsTheEngineNothing) {
    nubilo::ChangeLanguage(1);
    EXPECT_TRUE(facade_.Calls().empty());
}

TEST_F(PluginTextsTest, UserLanguageStringsFollowTheTable) {
    // Covers both ends of the table, 1 and 20, and the neighbours 0 and 21 that must fall back to
    // the first entry instead of indexing outside it.
    const std::pair<int, std::u16string> cases[] = {
        {1, u"en-EN"}, {2, u"fr-FR"}, {5, u"sc-SC"}, {6, u"jp-JP"}, {9, u"ar-AR"},
        {12, u"kr-KR"}, {18, u"se-SE"}, {20, u"cz-CZ"}, {0, u"en-EN"}, {21, u"en-EN"}, {-3, u"en-EN"}};
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(nubilo::UserLanguageString(code), expected) << code;
}

TEST_F(PluginTextsTest, EveryIdThePluginUsesHasATextInEveryLanguage) {
    const int ids[] = {17, 545, 546, 560, 561, 566, 769, 788, 820, 882, 1058, 1302, 1620, 1632, 4390,
                       4392, 4393, 4400, 4401, 4402, 4403, 4405, 4406, 4407, 4408, 4409, 4419, 4420,
                       4421, 4422, 4423, 4424, 4425, 4432, 4433, 4441, 4448, 4449, 4450, 4451, 4455,
                       4466, 4467, 4481, 4501, 4608, 4609, 4672, 4673, 4674, 4675, 4676, 4677, 4678,
                       4679, 4680, 4681, 4688, 4689, 4691, 4692};
    for (int language = 1; language <= 20; ++language) {
        GetLocalization().SetLanguage(language);
        for (int id : ids)
            EXPECT_NE(nubilo::Text(id), kUnknownCatalogueText) << language << " " << id;
    }
}

TEST_F(PluginTextsTest, AProductNamePlaceholderIsRemoved) {
    // Without the placeholder in the raw English text, the check below would prove nothing.
    ASSERT_NE(EnglishCatalogueTable(0).find(u"%PRODUCTNAME%"), std::u16string::npos);
    // With start position 0, rfind can match only at the beginning; the leading space is what
    // followed the removed placeholder.
    EXPECT_EQ(nubilo::Text(0).rfind(u" cannot perform this action", 0), 0U);
}

} // namespace
