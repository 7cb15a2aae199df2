#pragma once

// Counts the system calls this process makes, on every thread, while a piece of work runs:
// the kernel's own count (the raw_syscalls:sys_enter trace point), for tests that bound the
// calls a piece of work costs per item.

#include <cstdint>
#include <functional>
#include <optional>

namespace tvn::testfiles {

// The calls made by this process and the threads started during `work`; nothing where the
// kernel does not let the process count them (no trace file system, no permission).
std::optional<std::uint64_t> SystemCallsDuring(const std::function<void()>& work);

} // namespace tvn::testfiles
