// Program entry: start the engine, show the main window, run until it closes.

#include "app/unit_Main.h"
#include "engine/Engine.h"
#include "i18n/Translate.h"
#include "platform/MessageBox.h"
#include "platform/UiChannel.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorvel"));
    QApplication::setDesktopFileName(QStringLiteral("quorvel"));
    platform::UiChannel channel;

    QString reason;
    std::unique_ptr<engine::IDVDEngineX> engine = engine::createEngine(&reason);
    if (!engine) {
        std::fprintf(stderr, "quorvel: the engine backend could not be started: %s\n", qPrintable(reason));
        platform::showMessage(nullptr,
                              i18n::Translate(QStringLiteral("v3.0"), QStringLiteral("NoDLL"),
                                              QStringLiteral("SDK library was not registered properly in your system."))
                                  + QLatin1Char('\r')
                                  + i18n::Translate(QStringLiteral("v3.0"), QStringLiteral("Reinstall"),
                                                    QStringLiteral("Try to re-install the software.")),
                              platform::MessageIcon::Error);
        return 1;
    }

    auto* window = new Tfrm_Main(std::move(engine));
    window->show();
    return QApplication::exec();
}
