#include "platform/ui/qt/test_support/offscreen_application.h"

#include <QApplication>
#include <QByteArray>

namespace platform::testing {
namespace {

int argumentCount = 1;
char programName[] = "presenter_test";
char* arguments[] = {programName, nullptr};

} // namespace

void UseOffscreenApplication() {
    // Kept for the life of the process: Qt is not made to start twice.
    static QApplication* application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argumentCount, arguments);
    }();
    (void)application;
}

} // namespace platform::testing
