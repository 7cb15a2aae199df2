#pragma once

// How many threads this process has, as the system lists them: a test that a component
// leaves no thread behind compares it before and after.

namespace tvn::testfiles {

// The threads of this process now.
int ThreadsOfThisProcess();

// The threads of this process once it has `expected` (a joined thread stays listed for a
// moment after its join returns), or after a few seconds what it has then.
int ThreadsOfThisProcessSettledAt(int expected);

} // namespace tvn::testfiles
