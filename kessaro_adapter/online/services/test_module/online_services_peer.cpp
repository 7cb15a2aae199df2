// The fake account and storage services in a process of their own, for the tests of the
// program above the engine, which may not hold the engine's test material: it prints the
// engine's settings that lead to them, one "name=value" a line, then "ready", and keeps
// the names of the files the storage holds in the file named by its argument, one a line,
// until its input ends.

#include "kessaro_adapter/online/services/test_support/online_test_services.h"
#include "kessaro_adapter/properties/properties.h"
#include "platform/text/encoding.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <thread>

namespace {

// As the session tests of the online backup hand them to the program.
const char16_t* const ServiceVariables[] = {
    u"OMBREL_PARTNER_ID",   u"OMBREL_SERVICE_BASE_URL", u"LUNDER_SERVICE_BASE_URL", u"ONLINE_CA_FILE",
    u"WPK1TestPartner",     u"WPK2TestPartner",         u"WPK3TestPartner",         u"SPK1TestPartner",
    u"SPK2TestPartner",     u"SPK3TestPartner"};

// Written beside and renamed over, so that a reader never sees half a list.
void WriteNames(const tvn::ombrel::testing::OnlineTestServices& services, const std::filesystem::path& file) {
    std::set<std::string> names;
    for (const auto& stored : services.storage.files())
        names.insert(stored.name);
    const std::filesystem::path written = file.string() + ".new";
    {
        std::ofstream out(written);
        for (const std::string& name : names)
            out << name << "\n";
    }
    std::error_code error;
    std::filesystem::rename(written, file, error);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " <file for the stored names>\n";
        return 2;
    }
    const std::filesystem::path namesFile = argv[1];
    tvn::ombrel::testing::OnlineTestServices services;
    for (const char16_t* name : ServiceVariables)
        std::cout << platform::Utf16ToUtf8(name) << "=" << platform::Utf16ToUtf8(tvn::options::getVariable(name))
                  << "\n";
    std::cout << "ready" << std::endl;
    std::atomic<bool> ended{false};
    std::thread input([&] {
        for (std::string line; std::getline(std::cin, line);) {
        }
        ended = true;
    });
    while (!ended) {
        WriteNames(services, namesFile);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    input.join();
    return 0;
}
