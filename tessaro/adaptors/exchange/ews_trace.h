#pragma once

// The entry and exit lines that every request operation writes to the trace.

#include "tessaro/toolbox/trace_log.h"

class EwsTraceScope {
public:
    explicit EwsTraceScope(const char* operation) : operation_(operation) { TraceWriteA(30, "%s IN", operation_); }
    ~EwsTraceScope() { TraceWriteA(30, "%s OUT", operation_); }
    EwsTraceScope(const EwsTraceScope&) = delete;
    EwsTraceScope& operator=(const EwsTraceScope&) = delete;

private:
    const char* operation_;
};
