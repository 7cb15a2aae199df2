/*
 * Passes two bounds from the options to the POP client and the mail socket, converting their units
 * and falling back to the defaults.
 */
#include "tessaro/internet/mail_settings.h"

#include "tessaro/app_services/option_tolvane.h"
#include "tessaro/internet/mail_socket.h"
#include "tessaro/internet/pop_client.h"

#include <cstdint>

void ApplyMailSettings(IOptionTolvane& options) {
    const std::int32_t megabytes = PositiveOption(options, PopMessageLimitOption);
    // Widened before the shift, since 3072 << 20 does not fit in an int32_t.
    SetPopMessageLimit(megabytes > 0 ? static_cast<std::size_t>(megabytes) << 20 : DefaultPopMessageLimit);
    const std::int32_t seconds = PositiveOption(options, MailExchangeDeadlineOption);
    SetMailExchangeDeadline(seconds > 0 ? std::chrono::milliseconds(std::chrono::seconds(seconds))
                                        : DefaultMailExchangeDeadline);
}
