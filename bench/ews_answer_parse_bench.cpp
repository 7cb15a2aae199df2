// Reading Exchange answers as the program does (the streaming read and the
// real mapper, every item made and freed), against xmllint parsing the same
// bytes: a GetItem answer of 5,000 mails (3.7 MB) and a FindItem answer of
// 200,000 items (about 35 MB), each handed to the response in the pieces
// the transport writes. Both sides also run as whole processes on the
// answer file, so that their peak resident sizes compare, and ours beside the
// program started with nothing read, so that what a read adds compares with
// the size of its answer; TinyXML's parse alone stays as the in-process
// reference it was.

#include "bench/find_peer.h"
#include "tessaro/adaptors/exchange/answer_text.h"
#include "tessaro/adaptors/exchange/isi_response_mapper.h"
#include "tessaro/adaptors/exchange/item_response.h"
#include "tessaro/items/pyx_item.h"

#include <benchmark/benchmark.h>

#include <tinyxml.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <map>
#include <string>
#include <vector>

namespace {

const std::string Head =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope "
    "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
    "<s:Body><m:{op}Response "
    "xmlns:m=\"http://schemas.microsoft.com/exchange/services/2006/messages\" "
    "xmlns:t=\"http://schemas.microsoft.com/exchange/services/2006/types\"><m:ResponseMessages>";

std::string Opened(const std::string& operation) {
    std::string text = Head;
    return text.replace(text.find("{op}"), 4, operation);
}

std::string GetItemAnswer() {
    std::string text = Opened("GetItem");
    for (int i = 0; i < 5000; ++i) {
        const std::string n = std::to_string(i);
        text += "<m:GetItemResponseMessage "
                "ResponseClass=\"Success\"><m:ResponseCode>NoError</m:ResponseCode>"
                "<m:Items><t:Message><t:ItemId Id=\"AAMkADk0MjA" +
                n + "\" ChangeKey=\"CQAAABYAAA" + n + "\"/><t:Subject>Quarterly figures " + n +
                "</t:Subject><t:Body BodyType=\"Text\">Dear all, the "
                "figures are attached; please read them before Monday's meeting.</t:Body>"
                "<t:DateTimeReceived>2024-05-01T09:30:00Z</t:DateTimeReceived><t:Size>4096</t:Size>"
                "<t:ExtendedProperty><t:ExtendedFieldURI PropertyTag=\"0xfff\" "
                "PropertyType=\"Binary\"/>"
                "<t:Value>AAAAAB2Gx0Ib9XZOqY5z" +
                n +
                "</t:Value></t:ExtendedProperty>"
                "<t:From><t:Mailbox><t:Name>Ann</t:Name><t:EmailAddress>ann@example.org</"
                "t:EmailAddress>"
                "</t:Mailbox></t:From><t:IsRead>false</t:IsRead></t:Message></m:Items></"
                "m:GetItemResponseMessage>";
    }
    return text + "</m:ResponseMessages></m:GetItemResponse></s:Body></s:Envelope>";
}

// The identity listing of a large folder: ids, change keys, sizes and dates.
std::string FindItemAnswer() {
    std::string text =
        Opened("FindItem") +
        "<m:FindItemResponseMessage "
        "ResponseClass=\"Success\"><m:ResponseCode>NoError</m:ResponseCode>"
        "<m:RootFolder TotalItemsInView=\"200000\" IncludesLastItemInRange=\"true\"><t:Items>";
    for (int i = 0; i < 200000; ++i) {
        const std::string n = std::to_string(i);
        text +=
            "<t:Message><t:ItemId Id=\"AAMkADk0MjA2YjFhLTM" + n +
            "\" ChangeKey=\"CQAAABYAAAAPxolX" + n +
            "\"/><t:Size>4096</t:Size><t:DateTimeReceived>2024-05-01T09:30:00Z</t:DateTimeReceived>"
            "</t:Message>";
    }
    return text + "</t:Items></m:RootFolder></m:FindItemResponseMessage></m:ResponseMessages>"
                  "</m:FindItemResponse></s:Body></s:Envelope>";
}

const std::vector<std::string>& Answers() {
    static const std::vector<std::string> answers{GetItemAnswer(), FindItemAnswer()};
    return answers;
}

const char* const AnswerNames[] = {"getitem_5000_mails", "finditem_200000_items"};

std::filesystem::path AnswerFile(int index) {
    static const std::filesystem::path folder = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "ews_answer_bench-XXXXXX").string();
        return std::filesystem::path(mkdtemp(pattern.data()));
    }();
    const std::filesystem::path path = folder / (std::string(AnswerNames[index]) + ".xml");
    if (std::filesystem::exists(path))
        return path;
    // Written by a child: a spawned process's peak counts this one's peak
    // (the two shared their memory until the exec), so this one stays small
    // until the process runs are over.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        std::ofstream(path, std::ios::binary) << (index == 0 ? GetItemAnswer() : FindItemAnswer());
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return path;
}

// The most libcurl hands its write function at once.
constexpr std::size_t TransportPieceBytes = 16 * 1024;

// The answer as the transport collects it.
AnswerText Received(std::string_view answer) {
    AnswerText text;
    for (std::size_t at = 0; at < answer.size(); at += TransportPieceBytes)
        text.Append(answer.substr(at, TransportPieceBytes));
    return text;
}

// Reads the answer as the program does (or, without `mapping`, only as far
// as its messages, each listed element dropped once read); false when it
// was not read.
bool ReadAnswer(AnswerText text, std::size_t* count, bool mapping = true) {
    std::list<tvnItem::ISynchronizableItem*> items;
    CItemResponse response;
    response.SetResponseXML(std::move(text));
    bool read = false;
    if (!mapping)
        return response.ParseResponse(nullptr);
    {
        CISIResponseMapper mapper(&items);
        read = response.ParseResponse(&mapper);
    }
    *count = items.size();
    for (tvnItem::ISynchronizableItem* item : items)
        delete item;
    return read && *count > 0;
}

using ProcessRun = benchpeer::CommandRun;

ProcessRun RunProcess(std::vector<std::string> arguments, const std::string& errors = {}) {
    return benchpeer::RunMeasured(std::move(arguments), errors);
}

std::string SelfPath() {
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

// Every run of each benchmark, for the ratios printed at the end.
std::map<std::string, std::vector<ProcessRun>>& Runs() {
    static std::map<std::string, std::vector<ProcessRun>> runs;
    return runs;
}

void Keep(const std::string& name, const ProcessRun& run) {
    Runs()[name].push_back(run);
}

// The median time and the median peak of the named benchmark's runs; not
// ran when it has none.
ProcessRun Median(const std::string& name) {
    const auto found = Runs().find(name);
    if (found == Runs().end() || found->second.empty())
        return {};
    std::vector<double> seconds;
    std::vector<long> peaks;
    for (const ProcessRun& run : found->second) {
        seconds.push_back(run.seconds);
        peaks.push_back(run.peakKiB);
    }
    const std::size_t middle = seconds.size() / 2;
    std::nth_element(seconds.begin(), seconds.begin() + static_cast<std::ptrdiff_t>(middle), seconds.end());
    std::nth_element(peaks.begin(), peaks.begin() + static_cast<std::ptrdiff_t>(middle), peaks.end());
    return ProcessRun{seconds[middle], peaks[middle], true};
}

void RunAsProcess(benchmark::State& state, const std::string& name,
                  std::vector<std::string> arguments) {
    const std::string key = name + " " + AnswerNames[state.range(0)];
    for (auto _ : state) {
        const ProcessRun run = RunProcess(arguments);
        if (!run.ran) {
            state.SkipWithError((arguments.front() + " failed").c_str());
            return;
        }
        state.SetIterationTime(run.seconds);
        Keep(key, run);
    }
    state.counters["peakMiB"] = static_cast<double>(Median(key).peakKiB) / 1024.0;
    state.SetLabel(AnswerNames[state.range(0)]);
}

// Registered first: they run before anything big was made in this process.
// The program started with nothing read: what its libraries cost at all, so
// that what a read adds compares with the size of the answer.
void BM_OursBaselineProcess(benchmark::State& state) {
    RunAsProcess(state, "ours-baseline", {SelfPath(), "--baseline"});
}
BENCHMARK(BM_OursBaselineProcess)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OursProcess(benchmark::State& state) {
    RunAsProcess(
        state, "ours",
        {SelfPath(), "--read-once", AnswerFile(static_cast<int>(state.range(0))).string()});
}
BENCHMARK(BM_OursProcess)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_OursParseOnlyProcess(benchmark::State& state) {
    RunAsProcess(
        state, "ours-parse",
        {SelfPath(), "--parse-once", AnswerFile(static_cast<int>(state.range(0))).string()});
}
BENCHMARK(BM_OursParseOnlyProcess)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_PeerXmllintProcess(benchmark::State& state) {
    RunAsProcess(state, "xmllint",
                 {"xmllint", "--noout", AnswerFile(static_cast<int>(state.range(0))).string()});
}
BENCHMARK(BM_PeerXmllintProcess)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// xmllint's own figure for its parse alone (in whole milliseconds), so that
// neither side counts the start of its process.
void BM_PeerXmllintParse(benchmark::State& state) {
    const std::string file = AnswerFile(static_cast<int>(state.range(0))).string();
    const std::string errors = file + ".timing";
    for (auto _ : state) {
        if (!RunProcess({"xmllint", "--noout", "--timing", file}, errors).ran) {
            state.SkipWithError("xmllint failed");
            return;
        }
        std::ifstream timing(errors);
        std::string word;
        double milliseconds = -1;
        while (timing >> word) {
            if (word == "took" && timing >> milliseconds)
                break;
        }
        if (milliseconds < 0) {
            state.SkipWithError("xmllint gave no parse time");
            return;
        }
        state.SetIterationTime(std::max(milliseconds, 0.5) / 1e3);
        Keep(std::string("xmllint parse ") + AnswerNames[state.range(0)], ProcessRun{milliseconds / 1e3, 0, true});
    }
    state.SetLabel(AnswerNames[state.range(0)]);
}
BENCHMARK(BM_PeerXmllintParse)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Times one read per iteration and keeps each for the ratios.
bool TimedRead(benchmark::State& state, const std::string& name, bool mapping) {
    const std::string& answer = Answers()[state.range(0)];
    std::size_t count = 0;
    bool read = true;
    for (auto _ : state) {
        // The transport hands its text over; collecting it is no part of the read.
        AnswerText text = Received(answer);
        const auto start = std::chrono::steady_clock::now();
        read = ReadAnswer(std::move(text), &count, mapping) && read;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        Keep(name + " " + AnswerNames[state.range(0)], ProcessRun{seconds, 0, true});
    }
    return read;
}

void BM_OursReadAnswer(benchmark::State& state) {
    const std::string& answer = Answers()[state.range(0)];
    const bool read = TimedRead(state, "ours in process", true);
    if (!read)
        state.SkipWithError("the answer was not read");
    state.SetLabel(AnswerNames[state.range(0)]);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(BM_OursReadAnswer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

// A hostile answer: one mail of nearly a million children of 4,000 names.
// Its read costs what the children cost, not their count times their names.
void BM_OursReadManyNamedChildren(benchmark::State& state) {
    std::string text = Opened("GetItem") +
                       "<m:GetItemResponseMessage ResponseClass=\"Success\"><m:ResponseCode>NoError"
                       "</m:ResponseCode><m:Items><t:Message><t:ItemId Id=\"A\"/>";
    for (int i = 0; i < 990000; ++i)
        text += "<t:N" + std::to_string(i % 4000) + "/>";
    text += "</t:Message></m:Items></m:GetItemResponseMessage></m:ResponseMessages></m:GetItemResponse>"
            "</s:Body></s:Envelope>";
    for (auto _ : state) {
        std::size_t count = 0;
        if (!ReadAnswer(Received(text), &count))
            state.SkipWithError("the answer was not read");
    }
}
BENCHMARK(BM_OursReadManyNamedChildren)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OursParseOnly(benchmark::State& state) {
    const bool read = TimedRead(state, "ours-parse in process", false);
    if (!read)
        state.SkipWithError("the answer was not read");
    state.SetLabel(AnswerNames[state.range(0)]);
}
BENCHMARK(BM_OursParseOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PeerTinyXmlParse(benchmark::State& state) {
    const std::string& answer = Answers()[state.range(0)];
    for (auto _ : state) {
        TiXmlDocument document;
        document.Parse(answer.c_str());
        benchmark::DoNotOptimize(document.RootElement());
    }
    state.SetLabel(AnswerNames[state.range(0)]);
}
BENCHMARK(BM_PeerTinyXmlParse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The machine is shared: the ratios are read beside its load.
std::string LoadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string line;
    std::getline(file, line);
    return line + "\n";
}

int ReadOnce(const char* path, bool mapping) {
    std::ifstream file(path, std::ios::binary);
    AnswerText text;
    std::string piece(TransportPieceBytes, '\0');
    while (file.read(piece.data(), static_cast<std::streamsize>(piece.size())) || file.gcount() > 0)
        text.Append(std::string_view(piece.data(), static_cast<std::size_t>(file.gcount())));
    std::size_t count = 0;
    return ReadAnswer(std::move(text), &count, mapping) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // The answers as files, to profile one read of them apart.
    if (argc == 4 && std::strcmp(argv[1], "--write-answer") == 0) {
        std::ofstream(argv[3], std::ios::binary) << Answers()[std::atoi(argv[2]) == 0 ? 0 : 1];
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--baseline") == 0)
        return 0;
    if (argc == 3 && std::strcmp(argv[1], "--read-once") == 0)
        return ReadOnce(argv[2], true);
    if (argc == 3 && std::strcmp(argv[1], "--parse-once") == 0)
        return ReadOnce(argv[2], false);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    // Medians of five: memory of whole processes, time of the parse alone
    // (and of the program's whole read, items made, beside it).
    const ProcessRun baseline = Median(std::string("ours-baseline ") + AnswerNames[0]);
    for (int index = 0; index < 2; ++index) {
        const char* answer = AnswerNames[index];
        const double answerMiB = static_cast<double>(Answers()[index].size()) / (1024.0 * 1024.0);
        const ProcessRun peer = Median(std::string("xmllint ") + answer);
        const ProcessRun peerParse = Median(std::string("xmllint parse ") + answer);
        for (const char* side : {"ours-parse", "ours"}) {
            const ProcessRun process = Median(std::string(side) + " " + answer);
            const ProcessRun inProcess = Median(std::string(side) + " in process " + answer);
            if (!peer.ran || !peerParse.ran || !process.ran || !inProcess.ran)
                continue;
            std::printf("%-10s %s: time %.0f ms / xmllint %.0f ms = %.2f; peak %.1f MiB / xmllint %.1f MiB = %.2f",
                        side, answer, inProcess.seconds * 1e3, peerParse.seconds * 1e3,
                        inProcess.seconds / peerParse.seconds, process.peakKiB / 1024.0, peer.peakKiB / 1024.0,
                        static_cast<double>(process.peakKiB) / static_cast<double>(peer.peakKiB));
            // What the read adds to the program started with nothing read, against the
            // answer it holds (the answer itself is one of it).
            if (baseline.ran)
                std::printf("; peak %.1f - started %.1f MiB / answer %.1f MiB = %.2f",
                            process.peakKiB / 1024.0, baseline.peakKiB / 1024.0, answerMiB,
                            (process.peakKiB - baseline.peakKiB) / 1024.0 / answerMiB);
            std::printf("\n");
        }
    }
    std::printf("load %s", LoadAverage().c_str());
    std::error_code ignored;
    std::filesystem::remove_all(AnswerFile(0).parent_path(), ignored);
    benchmark::Shutdown();
    return 0;
}
