#pragma once

namespace KessaroAdapted {

// Gives the engine application of the library the real restore engines (copy to a
// folder, deletion from the backup). Called when the facade starts the own engine.
void installEngineServices();

} // namespace KessaroAdapted
