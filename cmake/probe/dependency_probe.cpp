/*
 * Calls a little of each third-party library in turn, so that a successful build and run shows its
 * headers, linked library and run-time start-up work together. Each result goes through one helper
 * that prints a line and counts failures, and the count decides the exit code. No check needs a
 * file or a network.
 */
#include <QtCore/QtGlobal>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/filesystem.hpp>
#include <boost/iostreams/filter/zlib.hpp>
#include <boost/program_options.hpp>
#include <boost/regex.hpp>
#include <boost/thread.hpp>
#include <cryptopp/aes.h>
#include <cryptopp/modes.h>
#include <curl/curl.h>
#include <minizip/unzip.h>
#include <openssl/crypto.h>
#include <sqlite3.h>
#include <envH.h>
#include <tinyxml.h>
#include <xercesc/util/PlatformUtils.hpp>
#include <zlib.h>

#include <cstdio>
#include <sstream>

// jpeglib.h needs stdio's FILE declared first.
#include <jpeglib.h>

// The namespace table every gSOAP program provides.
struct Namespace namespaces[] = {{nullptr, nullptr, nullptr, nullptr}};

int main() {
    int failures = 0;
    // Failures are counted instead of ending the run, so one run reports on each library that can
    // be reached.
    auto check = [&](const char* name, bool ok) {
        std::printf("%-16s %s\n", name, ok ? "ok" : "FAILED");
        failures += ok ? 0 : 1;
    };

    check("sqlite3", sqlite3_libversion_number() >= 3030000);
    check("openssl", OpenSSL_version_num() >= 0x30000000L);
    check("libcurl", curl_version_info(CURLVERSION_NOW)->version_num > 0);
    check("zlib", zlibVersion()[0] == '1');
    // Null is the expected answer for a file that does not exist, so the check passes without a
    // sample archive.
    check("minizip", unzOpen64("/nonexistent.zip") == nullptr);

    jpeg_compress_struct jpeg{};
    jpeg_error_mgr jpegErrors{};
    // The error handler must be in place before the compressor is created, because creation
    // reports its own errors through it. The default handler ends the process on a fatal error, so
    // reaching the check is the proof.
    jpeg.err = jpeg_std_error(&jpegErrors);
    jpeg_create_compress(&jpeg);
    check("libjpeg", true);
    jpeg_destroy_compress(&jpeg);

    xercesc::XMLPlatformUtils::Initialize();
    xercesc::XMLPlatformUtils::Terminate();
    check("xerces-c", true);

    TiXmlDocument xml;
    // Parsed from memory; both the error flag and the root element are checked.
    xml.Parse("<event type=\"probe\"/>");
    check("tinyxml", !xml.Error() && xml.RootElement() != nullptr);

    soap* context = soap_new();
    check("gsoap", context != nullptr);
    soap_free(context);

    CryptoPP::byte key[CryptoPP::AES::DEFAULT_KEYLENGTH] = {};
    CryptoPP::ECB_Mode<CryptoPP::AES>::Encryption aes(key, sizeof key);
    check("crypto++", aes.MandatoryBlockSize() == 16);

    std::ostringstream archiveText;
    {
        // The archive writes its closing tags when it is destroyed, so this inner block ends
        // before the text is read.
        boost::archive::xml_oarchive archive(archiveText);
        int value = 7;
        archive << boost::serialization::make_nvp("value", value);
    }
    boost::program_options::options_description options("probe");
    // One line stands for several Boost libraries, and the first that fails stops the rest of the
    // condition.
    check("boost", boost::regex_match("abc", boost::regex("a.c")) &&
                       boost::gregorian::date(2026, 12, 16).year() == 2026 &&
                       !boost::filesystem::exists("/nonexistent") &&
                       boost::thread::hardware_concurrency() > 0 &&
                       archiveText.str().find("<value>7</value>") != std::string::npos);

    check("qt6", qVersion()[0] == '6');
    return failures == 0 ? 0 : 1;
}
