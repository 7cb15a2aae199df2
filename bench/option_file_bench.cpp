// Loading and saving an option file of 10,000 tags, beside the plainest peer that does
// the same job: a std::map of tag to value written as "tag=value" lines and read back.
// Both go through a real file in the temporary folder and flush it to disk on save
// (ours writes a temporary file, syncs it and renames it over the old one).

#include "tessaro/app_services/option_tolvane.h"
#include "testing/files/temporary_folder.h"

#include "platform/text/encoding.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

// Each benchmark writes its file once, before the timed loop, into a temporary folder of its own,
// then repeats a load alone or a load, one changed tag and a save. FillOptionFile and
// FilledPlainMap produce the same tags and values, so both sides carry the same content. The plain
// side is ReadPlainMap and WritePlainMap; a change to what one side stores has to be made on the
// other too.
constexpr int TagCount = 10000;

std::u16string TagName(int index) {
    return platform::Utf8ToUtf16("TAG_" + std::to_string(index));
}

void FillOptionFile(const std::u16string& path) {
    COptionTolvane options;
    options.Open(path);
    for (int index = 0; index < TagCount; ++index) {
        // Even tags are set as numbers and odd ones as text: TAG_6 gets 6, TAG_7 gets "value;
        // number TAG_7". FilledPlainMap follows the same rule.
        if (index % 2 == 0)
            options.SetOption(TagName(index), index);
        else
            options.SetOption(TagName(index), u"value; number " + TagName(index));
    }
    options.Close(OptionCloseAfterSaving);
}

void OptionFileLoad(benchmark::State& state) {
    tvn::testfiles::TemporaryFolder folder;
    const std::u16string path = folder.Wide("bench.option");
    FillOptionFile(path);
    for (auto _ : state) {
        // A new object for each pass keeps one load from building on the last; its destruction is
        // timed as well.
        COptionTolvane options;
        benchmark::DoNotOptimize(options.Open(path));
    }
}

void OptionFileLoadAndSave(benchmark::State& state) {
    tvn::testfiles::TemporaryFolder folder;
    const std::u16string path = folder.Wide("bench.option");
    FillOptionFile(path);
    for (auto _ : state) {
        COptionTolvane options;
        options.Open(path);
        // The tag already exists with the number 5000, so this replaces a value and the file keeps
        // its 10,000 tags.
        options.SetOption(u"TAG_5000", 1);
        benchmark::DoNotOptimize(options.Save());
    }
}

using PlainMap = std::map<std::string, std::string>;

PlainMap ReadPlainMap(const std::string& file) {
    PlainMap values;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // Splits at the first '=', so "a=b=c" gives tag "a" and value "b=c". A line without '=' is
        // skipped, and emplace keeps the first of two equal tags.
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos)
            values.emplace(line.substr(0, equals), line.substr(equals + 1));
    }
    return values;
}

void WritePlainMap(const std::string& file, const PlainMap& values) {
    // The whole text is gathered in memory first, so that the file is written by one call.
    std::ostringstream text;
    for (const auto& [tag, value] : values)
        text << tag << '=' << value << '\n';
    // The new file lies beside the old one, hence on the same file system, where rename can
    // replace the old one in a single step.
    const std::string temporary = file + ".new";
    const std::string bytes = text.str();
    const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    benchmark::DoNotOptimize(::write(descriptor, bytes.data(), bytes.size()));
    ::fsync(descriptor);
    ::close(descriptor);
    ::rename(temporary.c_str(), file.c_str());
}

PlainMap FilledPlainMap() {
    PlainMap values;
    for (int index = 0; index < TagCount; ++index)
        values["TAG_" + std::to_string(index)] = index % 2 == 0
                                                     ? std::to_string(index)
                                                     : "value; number TAG_" + std::to_string(index);
    return values;
}

void PlainMapLoad(benchmark::State& state) {
    tvn::testfiles::TemporaryFolder folder;
    const std::string path = folder.Narrow("bench.txt");
    WritePlainMap(path, FilledPlainMap());
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadPlainMap(path));
}

void PlainMapLoadAndSave(benchmark::State& state) {
    tvn::testfiles::TemporaryFolder folder;
    const std::string path = folder.Narrow("bench.txt");
    WritePlainMap(path, FilledPlainMap());
    for (auto _ : state) {
        PlainMap values = ReadPlainMap(path);
        values["TAG_5000"] = "1";
        WritePlainMap(path, values);
    }
}

} // namespace

BENCHMARK(OptionFileLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainMapLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(OptionFileLoadAndSave)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainMapLoadAndSave)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
