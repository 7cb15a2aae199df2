/*
 * Declares one translator class per locale; the classes differ only in their names and in the rows
 * their constructors add. A caller picks the class for a locale and builds it from a base TextMap,
 * which arrives by const reference, so one map can seed several catalogues in turn. Nothing beyond
 * a constructor is declared here, so all lookup behaviour comes from AbstractTranslator. Adding a
 * locale therefore takes a class in this list and a generated constructor with the same signature,
 * or a program that builds the class fails to link.
 */
#pragma once

#include "kessaro_adapter/translations/translator.h"

// The nineteen catalogue classes, one per locale code. Their constructors are generated at
// build time from data/<locale>.tsv: each seeds the base map, then adds its rows in key-list
// order. Rows not written yet are left out, so lookups fall back to English for them.
namespace tvn::translator {

class Translator_en_US : public AbstractTranslator {
public:
    // Marked explicit so that a TextMap is not silently turned into a translator where one is
    // expected; the same holds for each constructor below.
    explicit Translator_en_US(const TextMap& base);
};

class Translator_ar_AR : public AbstractTranslator {
public:
    explicit Translator_ar_AR(const TextMap& base);
};

class Translator_cs_CS : public AbstractTranslator {
public:
    explicit Translator_cs_CS(const TextMap& base);
};

class Translator_da_DK : public AbstractTranslator {
public:
    explicit Translator_da_DK(const TextMap& base);
};

class Translator_nl_NL : public AbstractTranslator {
public:
    explicit Translator_nl_NL(const TextMap& base);
};

class Translator_fr_FR : public AbstractTranslator {
public:
    explicit Translator_fr_FR(const TextMap& base);
};

class Translator_de_DE : public AbstractTranslator {
public:
    explicit Translator_de_DE(const TextMap& base);
};

class Translator_it_IT : public AbstractTranslator {
public:
    explicit Translator_it_IT(const TextMap& base);
};

class Translator_ja_JP : public AbstractTranslator {
public:
    explicit Translator_ja_JP(const TextMap& base);
};

class Translator_ko_KR : public AbstractTranslator {
public:
    explicit Translator_ko_KR(const TextMap& base);
};

class Translator_no_NO : public AbstractTranslator {
public:
    explicit Translator_no_NO(const TextMap& base);
};

class Translator_pl_PL : public AbstractTranslator {
public:
    explicit Translator_pl_PL(const TextMap& base);
};

class Translator_pt_PT : public AbstractTranslator {
public:
    explicit Translator_pt_PT(const TextMap& base);
};

class Translator_ru_RU : public AbstractTranslator {
public:
    explicit Translator_ru_RU(const TextMap& base);
};

class Translator_zh_CN : public AbstractTranslator {
public:
    explicit Translator_zh_CN(const TextMap& base);
};

class Translator_es_ES : public AbstractTranslator {
public:
    explicit Translator_es_ES(const TextMap& base);
};

class Translator_sv_SV : public AbstractTranslator {
public:
    explicit Translator_sv_SV(const TextMap& base);
};

class Translator_zh_TW : public AbstractTranslator {
public:
    explicit Translator_zh_TW(const TextMap& base);
};

class Translator_tr_TR : public AbstractTranslator {
public:
    explicit Translator_tr_TR(const TextMap& base);
};

} // namespace tvn::translator
