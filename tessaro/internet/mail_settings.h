#pragma once

// The mail clients' bounds as the program's option file sets them: the largest
// message a POP reception keeps ("POP_MESSAGE_LIMIT_MB", in MiB) and the longest
// one exchange with a mail server may take ("MAIL_EXCHANGE_DEADLINE_SECONDS").
// A value that is missing, zero or negative leaves the default.

class IOptionTolvane;

inline constexpr char16_t PopMessageLimitOption[] = u"POP_MESSAGE_LIMIT_MB";
inline constexpr char16_t MailExchangeDeadlineOption[] = u"MAIL_EXCHANGE_DEADLINE_SECONDS";

void ApplyMailSettings(IOptionTolvane& options);
