/*
 * Ends a worker's thread, waiting without limit if it still runs.
 */
#include "nubilo/core/threaded_processor.h"

void CThreadedProcessor::StopAndJoin() {
    Stop(1000);
    if (IsRunning())
        Stop(INFINITE);
}
