/*
 * Forwards warnings raised through the IUserWarnings interface to the static functions of
 * CDialogFather, with arguments and result unchanged, so callers need no dialog class.
 */
#include "tessaro/ui/framework/user_warning_sink.h"

#include "tessaro/ui/framework/dialog_father.h"

int DialogUserWarnings::WarnUser(int code, int mode) { return CDialogFather::WarnUser(code, mode); }

int DialogUserWarnings::ShowMessage(const std::u16string& message, const std::u16string& codeText,
                                    int mode, int acknowledgeMode, int requireAcknowledgement) {
    return CDialogFather::ShowMessage(message, codeText, mode, acknowledgeMode, requireAcknowledgement);
}
