// The program's application object: an exception escaping an event handler
// is shown with its text and the event loop carries on.

#include "app/application.h"
#include "controls/questions.h"
#include "util/sysutil.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each press is counted and then throws: the program's Exception with a fixed text, or, once
// Foreign is set, an int, which carries no text.
class TThrowingWidget : public QWidget {
public:
    // Reaching 3 shows that each click got to the handler again after the previous one threw.
    int Presses = 0;
    bool Foreign = false;

protected:
    void mousePressEvent(QMouseEvent*) override
    {
        ++Presses;
        if (Foreign)
            throw 42;
        throw Exception("Ошибка записи настроек");
    }
};

// The program's application object, one for the process.
TApplication& ProgramApp()
{
    static int argc = 1;
    static char name[] = "application_test";
    static char* argv[] = {name, nullptr};
    // The statics keep argc and argv alive for as long as the application, as QApplication needs.
    // The object is never deleted, so every test in the process shares the one TApplication.
    static TApplication* app = new TApplication(argc, argv);
    return *app;
}

} // namespace

TEST(Application, ExceptionFromAnEventHandler_IsShownAndTheProgramCarriesOn)
{
    TApplication& app = ProgramApp();
    std::vector<std::string> shown;
    // The shown texts are collected instead of going to a modal box that would block the test. The
    // box is put back at the end of the test.
    app.ShowException = [&shown](const std::string& text) { shown.push_back(text); };

    TThrowingWidget widget;
    widget.resize(50, 50);
    widget.show();
    QTest::mouseClick(&widget, Qt::LeftButton);
    QTest::mouseClick(&widget, Qt::LeftButton);
    widget.Foreign = true;
    QTest::mouseClick(&widget, Qt::LeftButton);

    EXPECT_EQ(widget.Presses, 3);
    // The int from the third press is still shown, but with an empty text.
    EXPECT_EQ(shown, (std::vector<std::string>{"Ошибка записи настроек", "Ошибка записи настроек", ""}));
    app.ShowException = TApplication::ShowExceptionBox;
}

TEST(Application, QtTextsAndTheProgramsOwnQuestionsSpeakRussian)
{
    // The application loads Qt's translation at its start.
    ProgramApp();
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString::fromUtf8("Отмена"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Save As"), QString::fromUtf8("Сохранить как"));

    // A Yes/No question shows "Да" and "Нет"; each answers by its place.
    for (const char* choice : {"Да", "Нет"}) {
        QStringList shown;
        // A zero-time timer fires only once AskYesNo's modal loop is running, when its box is the
        // active modal widget.
        QTimer::singleShot(0, [&shown, choice] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            for (QAbstractButton* button : box->buttons())
                shown.push_back(button->text());
            // The button is found by its text, so the answer depends on which word was clicked and
            // not on where the button sits.
            for (QAbstractButton* button : box->buttons())
                if (button->text() == QString::fromUtf8(choice))
                    QTest::mouseClick(button, Qt::LeftButton);
        });
        const bool yes = AskYesNo(nullptr, QString::fromUtf8("Внимание"), QString::fromUtf8("Очистить пакет ?"));
        EXPECT_EQ(yes, std::string(choice) == "Да");
        // Sorting makes the check independent of the order in which buttons() lists them.
        shown.sort();
        EXPECT_EQ(shown, (QStringList{QString::fromUtf8("Да"), QString::fromUtf8("Нет")}));
    }
}
