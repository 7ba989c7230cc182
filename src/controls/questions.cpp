/*
 * Each question goes either to a process-wide answerer function or to a modal QMessageBox built by
 * AskUser, and Ask chooses between them. The answerer lives in a function-local static, so
 * SetQuestionAnswerer replaces it for every later question. AskYesNo passes no buttons, so the
 * Yes/No pair is used, and it treats answer 0 as Yes.
 */
#include "controls/questions.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

namespace {

TQuestionAnswerer& Answerer()
{
    static TQuestionAnswerer answerer;
    return answerer;
}

int AskUser(QWidget* parent, const TQuestion& question)
{
    QMessageBox box(QMessageBox::Question, question.Caption, question.Text, QMessageBox::NoButton, parent);
    QList<QAbstractButton*> buttons;
    if (question.Buttons.isEmpty()) {
        // Named here, so that they read in Russian with or without Qt's
        // translation; Escape answers No.
        buttons.push_back(box.addButton(QString::fromUtf8("Да"), QMessageBox::YesRole));
        buttons.push_back(box.addButton(QString::fromUtf8("Нет"), QMessageBox::NoRole));
        box.setDefaultButton(static_cast<QPushButton*>(buttons[0]));
        box.setEscapeButton(buttons[1]);
    } else {
        for (const QString& text : question.Buttons)
            buttons.push_back(box.addButton(text, QMessageBox::ActionRole));
    }
    box.exec();
    // indexOf gives -1 when clickedButton is none of the added buttons, which is the "closed
    // without a button" answer.
    return int(buttons.indexOf(box.clickedButton()));
}

} // namespace

int Ask(QWidget* parent, const TQuestion& question)
{
    // An empty std::function converts to false, so clearing the answerer brings the modal window
    // back.
    return Answerer() ? Answerer()(question) : AskUser(parent, question);
}

bool AskYesNo(QWidget* parent, const QString& caption, const QString& text)
{
    return Ask(parent, TQuestion{caption, text, {}}) == 0;
}

void SetQuestionAnswerer(TQuestionAnswerer answerer)
{
    Answerer() = std::move(answerer);
}
