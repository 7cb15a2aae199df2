// Decoding 10,000 mails, the Python email test corpus repeated, into mail items,
// beside GMime parsing the same bytes and decoding every leaf part's content
// (the work our decoder does to fill the bodies and attachments).

#include "platform/win32/com.h"
#include "tessaro/internet/raw_message_decoder.h"
#include "tessaro/items/mail_item.h"
#include "testing/files/temporary_folder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <gmime/gmime.h>
#include <string>
#include <vector>

namespace {

constexpr std::size_t MessageCount = 10000;

// Debian's libpython3.11-testsuite.
const std::filesystem::path CorpusFolder = "/usr/lib/python3.11/test/test_email/data";

// Loads all messages into memory before any timing, so that neither decoder is charged for disk
// reads. The result is empty when the corpus is not installed.
std::vector<std::string> CorpusMessages() {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // With the error code, a missing folder yields an empty listing instead of an exception, and
    // the callers then skip with a hint.
    for (const auto& entry : std::filesystem::directory_iterator(CorpusFolder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("msg_") && name.ends_with(".txt"))
            files.push_back(entry.path());
    }
    // Directory order is unspecified; sorting gives both benchmarks the same sequence.
    std::sort(files.begin(), files.end());
    std::vector<std::string> messages;
    // Goes round the files until the count is reached: with 40 files, message 41 is files[1] again
    // and each file appears 250 times. The check for an empty list prevents a modulo by zero.
    for (std::size_t index = 0; !files.empty() && messages.size() < MessageCount; ++index)
        messages.push_back(tvn::testfiles::ReadWholeFile(files[index % files.size()]));
    return messages;
}

std::size_t TotalBytes(const std::vector<std::string>& messages) {
    std::size_t total = 0;
    for (const std::string& message : messages)
        total += message.size();
    return total;
}

void DecodeIntoMailItems(benchmark::State& state) {
    const std::vector<std::string> messages = CorpusMessages();
    if (messages.empty()) {
        state.SkipWithError("install libpython3.11-testsuite");
        return;
    }
    // Comes after the early return, so that each initialisation is matched by the CoUninitialize
    // below.
    CoInitialize(nullptr);
    for (auto _ : state) {
        for (const std::string& message : messages) {
            // A new item for each message keeps fields from carrying over; building and destroying
            // it is part of the measured time.
            tvnItem::CMailItem mail;
            benchmark::DoNotOptimize(RawConvert(message, mail));
        }
    }
    CoUninitialize();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TotalBytes(messages)));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * messages.size()));
}

// Called by g_mime_message_foreach for each object in the tree. Multiparts are containers without
// content of their own and fail the part test.
void DecodeLeaf(GMimeObject*, GMimeObject* part, gpointer) {
    if (!GMIME_IS_PART(part))
        return;
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
    if (content == nullptr)
        return;
    // Writing to the null stream undoes the transfer encoding, such as base64, and discards the
    // bytes. Only the sink is released here; the content still belongs to its part.
    GMimeStream* sink = g_mime_stream_null_new();
    g_mime_data_wrapper_write_to_stream(content, sink);
    g_object_unref(sink);
}

void GMimeParseAndDecode(benchmark::State& state) {
    const std::vector<std::string> messages = CorpusMessages();
    if (messages.empty()) {
        state.SkipWithError("install libpython3.11-testsuite");
        return;
    }
    g_mime_init();
    for (auto _ : state) {
        for (const std::string& message : messages) {
            GMimeStream* stream = g_mime_stream_mem_new_with_buffer(message.data(), message.size());
            GMimeParser* parser = g_mime_parser_new_with_stream(stream);
            // The parser holds its own reference to the stream, so ours can go at once.
            g_object_unref(stream);
            GMimeMessage* parsed = g_mime_parser_construct_message(parser, nullptr);
            g_object_unref(parser);
            if (parsed == nullptr)
                continue;
            benchmark::DoNotOptimize(g_mime_message_get_subject(parsed));
            // Parsing alone leaves the contents encoded; this walk makes GMime do the decoding
            // that is to be compared.
            g_mime_message_foreach(parsed, DecodeLeaf, nullptr);
            g_object_unref(parsed);
        }
    }
    g_mime_shutdown();
    // TotalBytes covers one pass over the messages, hence the factor of iterations.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TotalBytes(messages)));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * messages.size()));
}

} // namespace

BENCHMARK(DecodeIntoMailItems)->Unit(benchmark::kMillisecond);
BENCHMARK(GMimeParseAndDecode)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
