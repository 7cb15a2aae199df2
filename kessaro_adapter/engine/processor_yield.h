#pragma once

namespace tvn::actions {

// The zero-length sleep a long engine loop makes after each item so that other threads get
// their turn. It gives the processor away at most once a scheduler slice: the kernel gives
// a waiting thread its turn within a slice anyway, and a system call per item would cost an
// unchanged file as much as its status read.
void yieldProcessor();

} // namespace tvn::actions
