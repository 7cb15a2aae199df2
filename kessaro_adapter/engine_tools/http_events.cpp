/*
 * Builds the client's notifications and hands out what they carry. A constructor passes its fixed
 * type string to the base class and copies its arguments into the event; without setters, that
 * content stays as it was built. Observers tell events apart by this string or by a dynamic cast
 * to the class, and then read the getters.
 */
#include "kessaro_adapter/engine_tools/http_events.h"

namespace tvn::update {

HttpConnectedEvent::HttpConnectedEvent() : HttpEvent("http_connected") {}

HttpConnectionErrorEvent::HttpConnectionErrorEvent(const std::u16string& code,
                                                   const std::u16string& message)
    : HttpEvent("http_connection_error"), code(code), message(message) {}

// Returns a reference into the event, valid while the event lives; copy the text to keep it
// longer.
const std::u16string& HttpConnectionErrorEvent::getCode() const {
    return code;
}

const std::u16string& HttpConnectionErrorEvent::getMessage() const {
    return message;
}

HttpDownloadBeginEvent::HttpDownloadBeginEvent(int size)
    : HttpEvent("http_download_begin"), size(size) {}

int HttpDownloadBeginEvent::getSize() const {
    return size;
}

// Five ints in a row: swapped arguments would still compile. HttpRequestEventEmitter passes them
// on to HttpRequestInfoEvent in this same order.
HttpDownloadInfoEvent::HttpDownloadInfoEvent(int size, int downloaded, int percent, int rate,
                                             int timeLeft)
    : HttpEvent("http_download_info"), size(size), downloaded(downloaded), percent(percent),
      rate(rate), timeLeft(timeLeft) {}

int HttpDownloadInfoEvent::getSize() const {
    return size;
}

int HttpDownloadInfoEvent::getDownloaded() const {
    return downloaded;
}

int HttpDownloadInfoEvent::getPercent() const {
    return percent;
}

int HttpDownloadInfoEvent::getRate() const {
    return rate;
}

int HttpDownloadInfoEvent::getTimeLeft() const {
    return timeLeft;
}

HttpDownloadEndEvent::HttpDownloadEndEvent() : HttpEvent("http_download_end") {}

HttpDownloadStoppedEvent::HttpDownloadStoppedEvent() : HttpEvent("http_download_stopped") {}

HttpDownloadErrorEvent::HttpDownloadErrorEvent(const std::u16string& code,
                                               const std::u16string& message)
    : HttpEvent("http_download_error"), code(code), message(message) {}

const std::u16string& HttpDownloadErrorEvent::getCode() const {
    return code;
}

const std::u16string& HttpDownloadErrorEvent::getMessage() const {
    return message;
}

} // namespace tvn::update
