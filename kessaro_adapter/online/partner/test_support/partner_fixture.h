#pragma once

// The partner path's tests run against the stand-in partner library: reachable as
// "APP_DATA_PATH"/libNubiloFacade.so (a link to the built library, so the test and the
// path share one stand-in), with the crawler program beside it, a fake partner service
// as its base domain, and waits that never sleep.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <vector>

#include "kessaro_adapter/online/partner/kessaro_wrapper.h"
#include "kessaro_adapter/properties/properties.h"
#include "kessaro_adapter/tools/native_path.h"
#include "platform/partner/stand_in_control.h"
#include "platform/partner/test_support/fake_partner_service.h"
#include "testing/files/temporary_folder.h"

namespace tvn::kessaro::testing {

class PartnerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        platform::partner::ResetStandIn();
        std::filesystem::create_symlink(FACADE_LIBRARY, folder.path() / "libNubiloFacade.so");
        std::filesystem::create_symlink(CRAWLER_PROGRAM, folder.path() / "Strelvin.exe");
        options::setVariable(u"APP_DATA_PATH", appDataPath());
        service.addAccount("alice", "pw-SECRET");
    }
    void TearDown() override {
        platform::partner::ResetStandIn();
        options::setVariable(u"APP_DATA_PATH", u"");
    }

    std::u16string appDataPath() const { return tools::toEnginePath(folder.Narrow()); }

    KessaroServiceSettings settings() const {
        KessaroServiceSettings values;
        values.baseDomain = service.domain();
        values.firstGroupLabel = u"first";
        values.secondGroupLabel = u"second";
        return values;
    }

    // No crawler program is ever counted unless a test says so; every sleep is recorded
    // and returns at once.
    CrawlerWait fastWait() {
        return {[this] { return crawlersRunning; },
                [this](unsigned int milliseconds) {
                    std::lock_guard guard(lock);
                    sleeps.push_back(milliseconds);
                }};
    }

    std::vector<unsigned int> recordedSleeps() {
        std::lock_guard guard(lock);
        return sleeps;
    }

    std::vector<platform::partner::RecordedCall> callsOf(const std::string& function) const {
        std::vector<platform::partner::RecordedCall> found;
        for (const platform::partner::RecordedCall& call : platform::partner::RecordedCalls()) {
            if (call.function == function)
                found.push_back(call);
        }
        return found;
    }

    tvn::testfiles::TemporaryFolder folder;
    platform::partner::testing::FakePartnerService service;
    int crawlersRunning = 0;
    std::mutex lock;
    std::vector<unsigned int> sleeps;
};

} // namespace tvn::kessaro::testing
