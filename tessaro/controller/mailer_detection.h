#pragma once

// The PC's default mail client, as the registry names it ("SOFTWARE\Clients\Mail" under
// the local machine), mapped to the profile's mail-client kinds.

#include <string>

inline constexpr int CodeMailerNotReadable = 0x1009A;
inline constexpr int CodeOtherMailer = 0x100BC;
inline constexpr int CodeNoDefaultMailer = 0x100BD;

class CMailerDetection {
public:
    CMailerDetection();
    // Writes the kind (1 Outlook, 2 Outlook Express, 3 Windows Mail, else 0) and answers the
    // read's result: 0, CodeMailerNotReadable, CodeNoDefaultMailer or CodeOtherMailer.
    int GetMailerKind(int& pKind) const {
        pKind = cKind;
        return cError;
    }

private:
    int cKind = 0;
    int cError = 0;
};
