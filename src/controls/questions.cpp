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
    if (question.Buttons.isEmpty()) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        const int answer = box.exec();
        return answer == QMessageBox::Yes ? 0 : answer == QMessageBox::No ? 1 : -1;
    }
    QList<QAbstractButton*> buttons;
    for (const QString& text : question.Buttons)
        buttons.push_back(box.addButton(text, QMessageBox::ActionRole));
    box.exec();
    return int(buttons.indexOf(box.clickedButton()));
}

} // namespace

int Ask(QWidget* parent, const TQuestion& question)
{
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
