#pragma once

// A deposit ticket names one blob of a deposit. Tickets are short-lived; the
// lasting reference is the ticket text that the store keeps in its rows.

#include <string>

namespace tvnDB {

class IDepositTicket {
public:
    virtual ~IDepositTicket() = default;
    virtual std::string ToString() = 0;
};

class CSimpleDepositTicket : public IDepositTicket {
public:
    CSimpleDepositTicket() = default;
    explicit CSimpleDepositTicket(std::string text) : text_(std::move(text)) {}

    std::string ToString() override { return text_; }
    void SetText(std::string text) { text_ = std::move(text); }

private:
    std::string text_;
};

} // namespace tvnDB
