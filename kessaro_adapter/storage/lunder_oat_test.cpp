/*
 * Checks the signed text against literal expectations and the token against an independent
 * implementation, the openssl command-line tool. The text cases fix sorting and reset behaviour,
 * which the tool cannot judge because it is given the finished text. A published HMAC-SHA1 vector
 * covers the digest function by itself.
 */
#include "kessaro_adapter/storage/lunder_oat.h"

#include "testing/files/child_process.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

namespace tvn::ombrel {
namespace {

// What the openssl command-line tool computes for the same key and text.
std::string opensslHmac(const std::string& key, const std::string& text) {
    // The folder must outlive the child process, which reads the text from a file in it.
    testfiles::TemporaryFolder folder;
    const auto file = folder.Write("canonical.txt", text);
    testfiles::ChildProcess openssl("/usr/bin/openssl",
                                    {"dgst", "-sha1", "-hmac", key, file.string()});
    const std::string line = openssl.ReadLine();
    EXPECT_EQ(openssl.Wait(), 0);
    // The digest follows the last space of the output line. Without a space, rfind gives npos, and
    // adding 1 wraps to 0, so the whole line is returned and the comparison fails visibly.
    return line.substr(line.rfind(' ') + 1);
}

TEST(LunderOatTest, CanonicalTextOfTheWorkedExample) {
    LunderOat token("partner-key", "acc1");
    token.setMethod("getFolder").addParameter("42").addParameter("false");
    // The account id takes its sorted place between the values: "42" before "acc1" before "false".
    EXPECT_EQ(token.canonicalText(), "accountid=acc1\nmethod=getfolder\n42\nacc1\nfalse\n");
}

TEST(LunderOatTest, CanonicalTextRules) {
    // The rows cover an empty value, which sorts first and leaves a blank line; a line break
    // inside a value, which is copied as it is; and a value equal to the account id, which is kept
    // twice.
    const struct {
        std::string method;
        std::vector<std::string> values;
        std::string text;
    } cases[] = {
        {"getContainer", {}, "accountid=acc1\nmethod=getcontainer\nacc1\n"},
        {"putTopFile", {"", "b"}, "accountid=acc1\nmethod=puttopfile\n\nacc1\nb\n"},
        {"x", {"a\nb"}, "accountid=acc1\nmethod=x\na\nb\nacc1\n"},
        {"x", {"acc1"}, "accountid=acc1\nmethod=x\nacc1\nacc1\n"},
        // Bytes compare unsigned: a UTF-8 letter sorts after every ASCII one.
        {"x", {"\xc3\xa9", "z", "acc"}, "accountid=acc1\nmethod=x\nacc\nacc1\nz\n\xc3\xa9\n"},
    };
    for (const auto& each : cases) {
        LunderOat token("k", "acc1");
        // These leftovers must vanish with the next setMethod, or "left over" would appear in each
        // expected text.
        token.setMethod("stale").addParameter("left over");
        token.setMethod(each.method);
        for (const auto& value : each.values)
            token.addParameter(value);
        EXPECT_EQ(token.canonicalText(), each.text) << each.method;
    }
}

TEST(LunderOatTest, TokenMatchesTheOpensslTool) {
    for (const std::string key :
         {"partner-key", "a much longer partner key than one block of "
                         "sixty-four bytes, so that HMAC hashes it first"}) {
        LunderOat token(key, "acc1");
        token.setMethod("getFolder").addParameter("42").addParameter(u"false");
        const std::string computed = token.compute();
        EXPECT_EQ(computed.size(), 40u);
        EXPECT_EQ(computed.find_first_not_of("0123456789abcdef"), std::string::npos);
        // Asking for the text after compute is fine: the values are already sorted, and sorting
        // them again changes nothing.
        EXPECT_EQ(computed, opensslHmac(key, token.canonicalText()));
    }
}

TEST(LunderOatTest, KnownDigestKeepsLeadingZeros) {
    // RFC 2202, test case 2.
    EXPECT_EQ(LunderOat::hmacsha1("Jefe", "what do ya want for nothing?"),
              "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    // A digest whose bytes include values below 0x10.
    const std::string digest = LunderOat::hmacsha1("k", "0");
    EXPECT_EQ(digest.size(), 40u);
}

} // namespace
} // namespace tvn::ombrel
