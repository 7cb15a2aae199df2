#pragma once

#include <functional>

namespace platform::testing {

// Exit code of RunWithPrivateMounts when no private mount namespace may be made here.
constexpr int kNoPrivateMounts = 77;

// Runs the body in a forked child that has a mount namespace of its own (so what it mounts
// never reaches the machine's table) and returns the body's result, kNoPrivateMounts when
// the namespace cannot be made, or -1 when the child did not exit.
int RunWithPrivateMounts(const std::function<int()>& body);

} // namespace platform::testing
