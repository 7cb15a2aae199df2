/*
 * Puts two strings into a deposit and checks the form and order of their tickets, the enciphered
 * size, the way back to plain text, the count, and the errors after removal.
 */
#include "tessaro/store/memory_deposit.h"

#include "tessaro/toolbox/crypto/aes_crypto_engine.h"

#include <gtest/gtest.h>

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
    ASSERT_EQ(first.size(), 16u);
    EXPECT_EQ(first.find_first_not_of("0123456789ABCDEF"), std::string::npos) << first;
    EXPECT_EQ(first.substr(8), "00000000");
    EXPECT_EQ(second.substr(8), "00000001");
    // Both parts are fixed-width uppercase hex, so comparing the text compares the times; GE
    // allows both puts to fall in the same second.
    EXPECT_GE(second.substr(0, 8), first.substr(0, 8)) << "the time in seconds comes first";

    IDataStore* stream = nullptr;
    CSimpleDepositTicket ticket(first);
    ASSERT_EQ(deposit.FindDataStore(ticket, stream, DepositRead), 0);
    ULONGLONG storedSize = 0;
    stream->GetSize(storedSize);
    // The text "first blob" is 10 bytes long, so 20 shows that the stream reports the size of the
    // stored form.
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
