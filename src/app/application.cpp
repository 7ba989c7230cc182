/*
 * Sets up the Qt application with Qt's Russian texts, and turns an exception escaping event
 * delivery into a line on stderr plus a call to ShowException, after which the event counts as
 * unhandled.
 */
#include "app/application.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>

#include <cstdio>
#include <exception>

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv), ShowException(ShowExceptionBox)
{
    InstallQtTranslation(*this);
}

bool InstallQtTranslation(QCoreApplication& app)
{
    // The translator is parented to the application so that it is freed with it; when the load
    // fails it is deleted at once and nothing is installed.
    auto* translator = new QTranslator(&app);
    if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

void TApplication::ShowExceptionBox(const std::string& text)
{
    QMessageBox::critical(QApplication::activeWindow(), QString::fromUtf8("ZT Конфигуратор"),
                          QString::fromStdString(text));
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    std::string text;
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        text = error.what();
    } catch (...) {
        // A foreign exception carries no text.
    }
    std::fprintf(stderr, "zt-configurator: %s\n", text.c_str());
    if (ShowException)
        ShowException(text);
    // False tells Qt the event was not handled; the event loop goes on running.
    return false;
}
