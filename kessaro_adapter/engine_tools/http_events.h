#pragma once

#include "kessaro_adapter/engine/event.h"

#include <string>

// What the HTTP client tells its observers. These events go only from the client to its
// observers; the request action turns them into queued engine events of its own.
namespace tvn::update {

class HttpEvent : public events::BasicEvent {
public:
    using BasicEvent::BasicEvent;
};

class HttpConnectedEvent : public HttpEvent {
public:
    HttpConnectedEvent();
};

// Any failure of connect; code is always "1", message the failure's text.
class HttpConnectionErrorEvent : public HttpEvent {
public:
    HttpConnectionErrorEvent(const std::u16string& code, const std::u16string& message);
    const std::u16string& getCode() const;
    const std::u16string& getMessage() const;

private:
    std::u16string code;
    std::u16string message;
};

class HttpDownloadBeginEvent : public HttpEvent {
public:
    explicit HttpDownloadBeginEvent(int size);
    int getSize() const;

private:
    int size;
};

// Progress after one read: sizes in bytes, rate in KB/s, time left in seconds (-1 unknown).
class HttpDownloadInfoEvent : public HttpEvent {
public:
    HttpDownloadInfoEvent(int size, int downloaded, int percent, int rate, int timeLeft);
    int getSize() const;
    int getDownloaded() const;
    int getPercent() const;
    int getRate() const;
    int getTimeLeft() const;

private:
    int size;
    int downloaded;
    int percent;
    int rate;
    int timeLeft;
};

class HttpDownloadEndEvent : public HttpEvent {
public:
    HttpDownloadEndEvent();
};

class HttpDownloadStoppedEvent : public HttpEvent {
public:
    HttpDownloadStoppedEvent();
};

// Any failure of download other than a stop; code is always "1".
class HttpDownloadErrorEvent : public HttpEvent {
public:
    HttpDownloadErrorEvent(const std::u16string& code, const std::u16string& message);
    const std::u16string& getCode() const;
    const std::u16string& getMessage() const;

private:
    std::u16string code;
    std::u16string message;
};

} // namespace tvn::update
