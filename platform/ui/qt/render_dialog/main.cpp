// Shows a dialog to a person as a PNG file:
//
//   tessaro_render_dialog <picture.png> [<dialog template file>]
//       renders the dialog alone, without a display;
//   tessaro_render_dialog --screen <picture.png> [<dialog template file>]
//       shows it on the display QT_QPA_PLATFORM names (offscreen when none)
//       and saves what the screen shows.
//
// Without a template it is a sample dialog with texts in Latin, Arabic and Japanese.

#include "platform/ui/core/dialog.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/mfc/standard_controls.h"
#include "platform/ui/qt/qt_presenter.h"
#include "platform/ui/qt/render_dialog/sample_dialog.h"
#include "platform/win32/last_error.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// A display that does not show a window within this long is not going to.
constexpr int ShowingMilliseconds = 5000;

INT_PTR PlainProcedure(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

HWND DialogFromFile(const char* file) {
    std::ifstream input(file, std::ios::binary);
    if (!input) {
        std::cerr << "cannot read " << file << "\n";
        return nullptr;
    }
    std::ostringstream content;
    content << input.rdbuf();
    std::string error;
    const auto dialogTemplate = platform::ParseDialogTemplate(content.str(), error);
    if (!dialogTemplate) {
        std::cerr << file << ": " << error << "\n";
        return nullptr;
    }
    HWND dialog = platform::CreateDialogFromTemplate(*dialogTemplate, nullptr, PlainProcedure, 0);
    if (dialog == nullptr)
        std::cerr << file << ": the dialog could not be made (error " << GetLastError() << ")\n";
    return dialog;
}

void HandleWaitingMessages() {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// Shows the dialog, lets the display map and paint it, and saves the screen.
bool ShowAndCapture(platform::QtPresenter& presenter, HWND dialog, const char* file) {
    SetWindowPos(dialog, nullptr, 40, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(dialog, SW_SHOW);
    HandleWaitingMessages();
    presenter.Synchronise();
    QWidget* widget = presenter.WidgetOf(dialog);
    if (widget == nullptr)
        return false;
    QDeadlineTimer deadline(ShowingMilliseconds);
    while (!(widget->windowHandle() && widget->windowHandle()->isExposed()) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    HandleWaitingMessages();
    presenter.Synchronise();
    widget->repaint();
    QCoreApplication::processEvents();
    return presenter.ScreenToPng(file);
}

} // namespace

int main(int argc, char** argv) {
    const bool screen = argc > 1 && std::strcmp(argv[1], "--screen") == 0;
    const int first = screen ? 2 : 1;
    if (argc - first < 1 || argc - first > 2) {
        std::cerr << "usage: " << argv[0] << " [--screen] <picture.png> [<dialog template file>]\n";
        return 2;
    }
    const char* picture = argv[first];
    const char* templateFile = argc - first == 2 ? argv[first + 1] : nullptr;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    platform::QtPresenter presenter;
    platform::RegisterStandardControls();
    HWND dialog = templateFile ? DialogFromFile(templateFile) : render_dialog::CreateSampleDialog();
    if (dialog == nullptr) {
        if (templateFile == nullptr)
            std::cerr << "the sample dialog could not be made (error " << GetLastError() << ")\n";
        return 1;
    }
    const bool written =
        screen ? ShowAndCapture(presenter, dialog, picture) : presenter.RenderToPng(dialog, picture);
    DestroyWindow(dialog);
    if (!written) {
        std::cerr << "cannot write " << picture << " (error " << GetLastError() << ")\n";
        return 1;
    }
    return 0;
}
