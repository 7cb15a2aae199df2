/*
 * Turns a locale code into a new translator by looking the code up in a fixed table that pairs
 * each code with a function building one catalogue class. The caller's properties go through the
 * chosen function into the catalogue's constructor. A code that matches no row gets the English
 * catalogue, so the lookup has no failure result.
 */
#include "kessaro_adapter/translations/translator_factory.h"

#include "kessaro_adapter/translations/catalogues.h"

#include <array>
#include <string_view>

namespace tvn::translator {

namespace {

using Maker = std::shared_ptr<ITranslator> (*)(const TextMap&);

struct CatalogueChoice {
    std::u16string_view locale;
    // A plain function pointer, which lets the whole table be a compile-time constant.
    Maker make;
};

template <class Catalogue> std::shared_ptr<ITranslator> makeCatalogue(const TextMap& base) {
    return std::make_shared<Catalogue>(base);
}

// The codes are compared exactly; the odd country parts (cs_CS, sv_SV, no_NO, ar_AR) are
// the ones the profiles and the host program store.
constexpr std::array<CatalogueChoice, 19> choices{{
    {u"en_US", makeCatalogue<Translator_en_US>}, {u"ar_AR", makeCatalogue<Translator_ar_AR>},
    {u"cs_CS", makeCatalogue<Translator_cs_CS>}, {u"da_DK", makeCatalogue<Translator_da_DK>},
    {u"nl_NL", makeCatalogue<Translator_nl_NL>}, {u"fr_FR", makeCatalogue<Translator_fr_FR>},
    {u"de_DE", makeCatalogue<Translator_de_DE>}, {u"it_IT", makeCatalogue<Translator_it_IT>},
    {u"ja_JP", makeCatalogue<Translator_ja_JP>}, {u"ko_KR", makeCatalogue<Translator_ko_KR>},
    {u"no_NO", makeCatalogue<Translator_no_NO>}, {u"pl_PL", makeCatalogue<Translator_pl_PL>},
    {u"pt_PT", makeCatalogue<Translator_pt_PT>}, {u"ru_RU", makeCatalogue<Translator_ru_RU>},
    {u"zh_CN", makeCatalogue<Translator_zh_CN>}, {u"es_ES", makeCatalogue<Translator_es_ES>},
    {u"sv_SV", makeCatalogue<Translator_sv_SV>}, {u"zh_TW", makeCatalogue<Translator_zh_TW>},
    {u"tr_TR", makeCatalogue<Translator_tr_TR>},
}};

} // namespace

std::shared_ptr<ITranslator> TranslatorFactory::create(const std::u16string& locale,
                                                       const TextMap& properties) const {
    for (const CatalogueChoice& choice : choices) {
        // Exact comparison: sv_SV matches its row, while sv_SE runs through the table and ends at
        // English.
        if (choice.locale == locale)
            return choice.make(properties);
    }
    // The requested code is dropped here, so this translator reports en_US as its locale.
    return makeCatalogue<Translator_en_US>(properties);
}

} // namespace tvn::translator
