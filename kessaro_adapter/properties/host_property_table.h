#pragma once

#include <span>
#include <string_view>

namespace tvn::options {

struct HostPropertyRow {
    std::u16string_view key;
    std::u16string_view value;
};

// The fixed host and edition property table, generated at build time from
// data/host_properties.tsv. Keys are unique and none is a catalogue key.
std::span<const HostPropertyRow> hostPropertyTable();

} // namespace tvn::options
