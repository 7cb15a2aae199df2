/*
 * Checks the settings sections and the host properties by reading short XML texts, changing or
 * querying the objects, and comparing getters or the written XML. Fake factories supply known
 * folders and a known host pair, so a test can tell factory values from values that were read.
 * Most expectations concern the edges: missing sections, malformed numbers, repeated entries, and
 * the order of rules.
 */
#include "kessaro_adapter/options/options.h"

#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>
#include <tinyxml.h>

#include "kessaro_adapter/options/user_folder_targets.h"
#include "kessaro_adapter/tools/xml_helpers.h"

namespace tvn::options {
namespace {

// Two known folders, so a test can recognise targets that came from the factory and not from the
// XML.
class TwoFolders : public ITargetFactory {
public:
    std::vector<Target> getDefaultTargets() override {
        return {Target(u"C:/a", true), Target(u"C:/b", true)};
    }
};

// Puts one recognisable pair in the main host, which shows whether the host still is the factory's
// or has been replaced by a read.
class FixedHost : public IHostPropertiesFactory {
public:
    std::shared_ptr<HostProperties> create() override {
        auto properties = std::make_shared<HostProperties>();
        properties->setProperty("systemDiskId", u"1234");
        return properties;
    }
};

Options makeOptions(std::shared_ptr<ITargetFactory> targets = std::make_shared<DummyTargets>()) {
    return Options(targets, std::make_shared<FilterFactory>(), std::make_shared<FixedHost>());
}

// Returns the whole document because it owns its elements: callers keep it in a local while they
// use RootElement().
TiXmlDocument parsed(const char* xml) {
    TiXmlDocument document;
    document.Parse(xml);
    return document;
}

// The options first get a factory host, three revisions and a rule, so that the read has something
// to replace. An empty list or default afterwards is then the work of the read and not the
// starting state.
TEST(OptionsTest, AnEmptyElementReadsAsTheReadDefaults) {
    Options options = makeOptions();
    EXPECT_EQ(options.getMainHost()->getProperty("systemDiskId"), u"1234");
    EXPECT_EQ(options.getEngine()->getNbRevisionToKeep(), 3); // a new section keeps 3
    options.getOrCreateSyncRule(SyncRule::FILE, SyncRule::LOCAL);

    const TiXmlDocument document = parsed("<options/>");
    options.read(*document.RootElement());
    // The factory's "1234" is gone: a missing "mainHost" replaces the host too.
    EXPECT_EQ(options.getMainHost()->getProperty("systemDiskId"), u"");
    EXPECT_EQ(options.getGui()->getLanguage(), "EN");
    EXPECT_EQ(options.getGui()->getVersion(), "0.0.0000");
    EXPECT_TRUE(options.getGui()->isAutoCheckForUpdate());
    // Drops from 3 to 1, because the read default differs from that of a new section.
    EXPECT_EQ(options.getEngine()->getNbRevisionToKeep(), 1);
    EXPECT_TRUE(options.getEngine()->isDoSyncInStart());
    EXPECT_TRUE(options.getEngine()->isDoShowTutorial());
    EXPECT_FALSE(options.getMarketing()->isBlacklisted(""));
    EXPECT_TRUE(options.getSyncRules().empty());
}

// Each value set here differs from both the initial value and the read default, so a field that
// write or read forgot would show up below.
TEST(OptionsTest, EngineReadsBackAllButS3Mode) {
    Engine engine;
    engine.setSetupDone(true);
    engine.setS3Mode(true);
    engine.setDoLiveSync(true);
    engine.setDoSyncInStart(false);
    engine.setDoShowTutorial(false);
    engine.setFileVerificationEnabled(true);
    engine.setNbRevisionToKeep(7);
    engine.setFileVerificationRetry(4);
    engine.setUuid("u-1");
    TiXmlElement element("engine");
    engine.write(element);
    // The text pins the order in which write sets the attributes, and that the uuid and the file
    // verification are child elements.
    EXPECT_EQ(tools::normalizedXml(element),
              "<engine isSetupDone=\"true\" doLiveSync=\"true\" doSyncInStart=\"false\" "
              "doShowTutorial=\"false\" s3Mode=\"true\" nbRevisionToKeep=\"7\">\n"
              "    <uuid>u-1</uuid>\n    <fileverification enabled=\"true\" retry=\"4\" />\n"
              "</engine>\n");
    Engine read;
    read.read(element);
    // The element says s3Mode="true", as the text above shows, yet the mode comes back off.
    EXPECT_FALSE(read.isS3Mode());
    EXPECT_TRUE(read.isSetupDone());
    EXPECT_TRUE(read.isDoLiveSync());
    EXPECT_FALSE(read.isDoSyncInStart());
    EXPECT_FALSE(read.isDoShowTutorial());
    EXPECT_TRUE(read.isFileVerificationEnabled());
    EXPECT_EQ(read.getNbRevisionToKeep(), 7);
    EXPECT_EQ(read.getFileVerificationRetry(), 4);
    EXPECT_EQ(read.getUuid(), "u-1");
}

// Covers text without digits, digits with a trailing letter, and an empty attribute. The last case
// has no "nbRevisionToKeep", so its default "1" parses and the exception comes from "retry", whose
// default "0" does not replace an empty value.
TEST(OptionsTest, EngineNumbersMustBeWholeDecimals) {
    for (const char* xml : {"<engine nbRevisionToKeep=\"two\"/>", "<engine nbRevisionToKeep=\"2x\"/>",
                            "<engine><fileverification retry=\"\"/></engine>"}) {
        const TiXmlDocument document = parsed(xml);
        Engine engine;
        EXPECT_THROW(engine.read(*document.RootElement()), boost::bad_lexical_cast) << xml;
    }
}

// The rule has no "targets" element, so it keeps the folders its constructor took from TwoFolders.
// The path checked lies below the second folder, which shows that inclusion extends to what a
// folder contains.
TEST(OptionsTest, ARuleWithoutTargetsGetsTheFactoryFolders) {
    Options options = makeOptions(std::make_shared<TwoFolders>());
    const TiXmlDocument document =
        parsed("<options><syncRules><syncRule type=\"FILE\"/></syncRules></options>");
    options.read(*document.RootElement());
    ASSERT_EQ(options.getSyncRules().size(), 1u);
    EXPECT_TRUE(options.getSyncRules()[0]->getTargets()->isIncluded(u"C:/b/x"));
}

// Two FILE rules with different folders surround a MAILER rule, so the folder found tells which of
// the two was returned.
TEST(OptionsTest, FindReturnsTheLastMatchAndGetOrCreateTheFirst) {
    Options options = makeOptions();
    const TiXmlDocument document = parsed(
        "<options><syncRules>"
        "<syncRule type=\"FILE\"><targets><target>C:/first</target></targets></syncRule>"
        "<syncRule type=\"MAILER\"/>"
        "<syncRule type=\"FILE\"><targets><target>C:/last</target></targets></syncRule>"
        "</syncRules></options>");
    options.read(*document.RootElement());
    const auto found = options.findSyncRule(SyncRule::FILE, SyncRule::LOCAL);
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(found->getTargets()->isIncluded(u"C:/last"));
    // A match exists, so nothing is appended and the list stays at three rules.
    const auto first = options.getOrCreateSyncRule(SyncRule::FILE, SyncRule::LOCAL);
    EXPECT_TRUE(first->getTargets()->isIncluded(u"C:/first"));
    // None of the rules names a location, and a missing one reads as LOCAL.
    EXPECT_EQ(options.findSyncRule(SyncRule::FILE, SyncRule::ONLINE), nullptr);

    // The first call appends a rule and the second finds it: three rules from the XML plus one
    // make four.
    options.getOrCreateSyncRule(SyncRule::MAILER, SyncRule::ONLINE);
    options.getOrCreateSyncRule(SyncRule::MAILER, SyncRule::ONLINE);
    EXPECT_EQ(options.getSyncRules().size(), 4u);
}

// The input has an old online rule, a local rule with two targets and a local rule with none, in
// that order, to reach every branch of the derivation.
TEST(OptionsTest, DerivesOneOnlineRuleForEachLocalRule) {
    Options options = makeOptions();
    const TiXmlDocument document = parsed(
        "<options><syncRules>"
        "<syncRule type=\"FILE\" location=\"ONLINE\"><targets><target>C:/old</target></targets>"
        "</syncRule>"
        "<syncRule type=\"MAILER\"><targets><target>C:/m1</target><target>C:/m2</target>"
        "</targets></syncRule>"
        "<syncRule type=\"FILE\"/>"
        "</syncRules></options>");
    options.read(*document.RootElement());
    options.deriveOnlineSyncRules();
    const auto& rules = options.getSyncRules();
    ASSERT_EQ(rules.size(), 4u);
    // The old online rule stood at index 0; its removal moves the local rules up to 0 and 1, and
    // the derived ones follow in the same order.
    EXPECT_EQ(rules[0]->getType(), SyncRule::MAILER);
    EXPECT_EQ(rules[1]->getLocation(), SyncRule::LOCAL);
    EXPECT_EQ(rules[2]->getType(), SyncRule::MAILER);
    EXPECT_EQ(rules[2]->getLocation(), SyncRule::ONLINE);
    EXPECT_EQ(rules[2]->getTargets()->getTargets().size(), 2u);
    // Compares the pointers: the online rule has a collection of its own, not a share in the local
    // one.
    EXPECT_NE(rules[2]->getTargets(), rules[0]->getTargets());
    EXPECT_EQ(rules[3]->getType(), SyncRule::FILE);
    EXPECT_EQ(rules[3]->getLocation(), SyncRule::ONLINE);
    // The expected size is asked from the factory, so no fixed number of folders is assumed.
    EXPECT_EQ(rules[3]->getTargets()->getTargets().size(),
              app::TargetFactory().getDefaultTargets().size());
    EXPECT_FALSE(rules[3]->getTargets()->isIncluded(u"C:/old"));
}

// The blank campaign is dropped and " c1 " is trimmed, which leaves "c1" twice. addToBlacklist
// then finds it and adds no third.
TEST(OptionsTest, BlacklistKeepsRepeatsFromTheFileButAddsNone) {
    const TiXmlDocument document = parsed(
        "<marketing><blacklist><campaign> </campaign><campaign>c1</campaign>"
        "<campaign> c1 </campaign></blacklist></marketing>");
    Marketing marketing;
    marketing.read(*document.RootElement());
    marketing.addToBlacklist("c1");
    TiXmlElement element("marketing");
    marketing.write(element);
    EXPECT_EQ(tools::normalizedXml(element),
              "<marketing>\n    <blacklist>\n        <campaign>c1</campaign>\n"
              "        <campaign>c1</campaign>\n    </blacklist>\n</marketing>\n");
}

// The second "a" changes the value but not the position, so "a" is still written before "b". Its
// text also shows trimming and the conversion between UTF-8 in the XML and UTF-16 in the getter.
TEST(HostPropertiesTest, ALaterKeyReplacesTheValueInPlace) {
    const TiXmlDocument document = parsed(
        "<mainHost><property key=\"a\">1</property><property key=\"b\">2</property>"
        "<property key=\"a\"> \xC3\xA9t\xC3\xA9 </property></mainHost>");
    HostProperties properties;
    properties.read(*document.RootElement());
    TiXmlElement element("mainHost");
    properties.write(element);
    EXPECT_EQ(tools::normalizedXml(element),
              "<mainHost>\n    <property key=\"a\">\xC3\xA9t\xC3\xA9</property>\n"
              "    <property key=\"b\">2</property>\n</mainHost>\n");
    EXPECT_EQ(properties.getProperty("a"), u"\u00e9t\u00e9");
    // Equal addresses for two unknown keys show that getProperty returns a reference to one shared
    // empty value.
    EXPECT_EQ(&properties.getProperty("x"), &properties.getProperty("y"));
    EXPECT_TRUE(properties.getProperty("x").empty());
}

// Uses the real factory, so the value depends on the machine; only its form is checked, which is
// not empty and digits alone.
TEST(HostPropertiesTest, TheFactoryRecordsTheSystemDisk) {
    const auto properties = HostPropertiesFactory().create();
    const std::u16string id = properties->getProperty("systemDiskId");
    EXPECT_FALSE(id.empty());
    EXPECT_EQ(id.find_first_not_of(u"0123456789"), std::u16string::npos);
}

} // namespace
} // namespace tvn::options
