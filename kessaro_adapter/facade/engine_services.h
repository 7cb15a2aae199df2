#pragma once

namespace KessaroAdapted {

// Gives the engine application of the library the real restore engines (copy to a
// folder, deletion from the backup) and the maker of the own online service's factory.
// Called when the facade starts the own engine.
void installEngineServices();

} // namespace KessaroAdapted
