#include "tessaro/store/memory_deposit.h"

#include "tessaro/toolbox/crypto/aes_crypto_engine.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

using namespace tvnDB;

TEST(MemoryDeposit, KeepsEncipheredBlobsUnderTimeAndCounterTickets) {
    tvnFeature::CAESCryptoEngine engine;
    ASSERT_EQ(engine.SetcKey(std::string("0123456789ABCDEF")), 0);
    CMemoryDeposit deposit(engine, nullptr);
    std::string first;
    std::string second;
    ASSERT_EQ(deposit.PutString("first blob", first), 0);
    ASSERT_EQ(deposit.PutString("second", second), 0);
    EXPECT_TRUE(std::regex_match(first, std::regex("[0-9A-F]{8}00000000"))) << first;
    EXPECT_TRUE(std::regex_match(second, std::regex("[0-9A-F]{8}00000001"))) << second;

    IDataStore* stream = nullptr;
    CSimpleDepositTicket ticket(first);
    ASSERT_EQ(deposit.FindDataStore(ticket, stream, DepositRead), 0);
    ULONGLONG storedSize = 0;
    stream->GetSize(storedSize);
    EXPECT_EQ(storedSize, 20u) << "kept enciphered";

    std::string text;
    ASSERT_EQ(deposit.GetString(first, text), 0);
    EXPECT_EQ(text, "first blob");
    int count = 0;
    deposit.GetItemCount(count);
    EXPECT_EQ(count, 2);

    EXPECT_EQ(deposit.RemoveData(first), 0);
    EXPECT_EQ(deposit.RemoveData(first), DepositFailure | DepositNotFound);
    EXPECT_EQ(deposit.GetString(first, text), DepositFailure | DepositNotFound);
    deposit.Clean();
    deposit.GetItemCount(count);
    EXPECT_EQ(count, 0);
}

} // namespace
