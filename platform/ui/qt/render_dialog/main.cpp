// Renders a dialog to a PNG file for a person to look at:
//
//   tessaro_render_dialog <picture.png> [<dialog template file>]
//
// Without a template it renders a sample dialog with texts in Latin, Arabic
// and Japanese. Runs without a display unless QT_QPA_PLATFORM names one.

#include "platform/ui/core/dialog.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/window.h"
#include "platform/ui/mfc/standard_controls.h"
#include "platform/ui/qt/qt_presenter.h"
#include "platform/ui/qt/render_dialog/sample_dialog.h"
#include "platform/win32/last_error.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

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
    return platform::CreateDialogFromTemplate(*dialogTemplate, nullptr, PlainProcedure, 0);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: " << argv[0] << " <picture.png> [<dialog template file>]\n";
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    platform::QtPresenter presenter;
    platform::RegisterStandardControls();
    HWND dialog = argc == 3 ? DialogFromFile(argv[2]) : render_dialog::CreateSampleDialog();
    if (dialog == nullptr) {
        std::cerr << "the dialog could not be made (error " << GetLastError() << ")\n";
        return 1;
    }
    const bool written = presenter.RenderToPng(dialog, argv[1]);
    DestroyWindow(dialog);
    if (!written) {
        std::cerr << "cannot write " << argv[1] << " (error " << GetLastError() << ")\n";
        return 1;
    }
    return 0;
}
