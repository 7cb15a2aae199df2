#pragma once

// Stand-in for the shared records until the partner records header lands; removed then.

#include <cstdint>

struct OnActiveStatusChangedTag;

namespace KessaroNative {

enum MessageType : std::int32_t {
    MessageTypeFileDone = 0,
    MessageTypeFileProgress = 1,
    MessageTypeTextMessage = 2,
};

struct CrawlerLogMessage {
    char16_t path[1040];
    char16_t text[100];
    float progress;
    std::int32_t resultCode;
    std::int32_t messageType;
};
static_assert(sizeof(CrawlerLogMessage) == 2292);

} // namespace KessaroNative

namespace Quillon {

class SignalEventNotification {
public:
    virtual ~SignalEventNotification() = default;
};

template <class Argument1, class Argument2>
class SignalEventNotification2 : public SignalEventNotification {
public:
    virtual void notify(Argument1 first, Argument2 second) = 0;
};

} // namespace Quillon
