// Reading a rule's targets (1,000 to 100,000 folders, one in three excluded below an
// included top folder) from its option-file element, beside TinyXML alone parsing the same
// bytes and sorting the paths: the ratio is what keeping the deciding targets adds, and
// the growth per tenfold count shows the reading stays linear (plus the sort).

#include "kessaro_adapter/options/targets.h"

#include <benchmark/benchmark.h>
#include <tinyxml.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::string TargetsElement(int count) {
    std::string xml = "<targets><target>C:/data</target>";
    for (int index = 0; index < count; ++index) {
        xml += index % 3 == 0 ? "<target include=\"false\">" : "<target>";
        xml += "C:/data/" + std::to_string(index % 97) + "/folder " + std::to_string(index) +
               "</target>";
    }
    return xml + "</targets>";
}

void BM_OursReadTargets(benchmark::State& state) {
    const std::string xml = TargetsElement(static_cast<int>(state.range(0)));
    std::size_t kept = 0;
    for (auto _ : state) {
        TiXmlDocument document;
        document.Parse(xml.c_str());
        tvn::options::TargetCollection targets;
        targets.read(*document.RootElement());
        kept = targets.getTargets().size();
        benchmark::DoNotOptimize(kept);
    }
    if (kept == 0)
        state.SkipWithError("no target was kept");
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_OursReadTargets)->RangeMultiplier(10)->Range(1000, 100000)->Complexity()
    ->Unit(benchmark::kMillisecond);

void BM_PeerTinyXmlParseAndSort(benchmark::State& state) {
    const std::string xml = TargetsElement(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        TiXmlDocument document;
        document.Parse(xml.c_str());
        std::vector<std::string> paths;
        for (const TiXmlElement* child = document.RootElement()->FirstChildElement("target");
             child; child = child->NextSiblingElement("target"))
            paths.emplace_back(child->GetText() ? child->GetText() : "");
        std::sort(paths.begin(), paths.end());
        benchmark::DoNotOptimize(paths.data());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PeerTinyXmlParseAndSort)->RangeMultiplier(10)->Range(1000, 100000)->Complexity()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
