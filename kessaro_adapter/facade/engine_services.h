#pragma once

namespace KessaroAdapted {

// Gives the engine application of the library the real restore engines (copy to a
// folder, deletion from the backup) and the maker of the own online service's factory.
// Called when the facade starts the own engine.
void installEngineServices();
// Ends the engine application that installEngineServices made, if it made one: it must not
// be left to the end of the process, when the statics it uses may be gone already.
void releaseEngineServices();

} // namespace KessaroAdapted
