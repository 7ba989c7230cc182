#pragma once
// The one way the windows ask the user a question: a caption, a text and
// either Yes/No or buttons of the question's own. Tests answer every
// question of the process with SetQuestionAnswerer, so that commands with
// a question run without a modal window.

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

struct TQuestion {
    QString Caption;
    QString Text;
    QStringList Buttons; // empty: "Да" and "Нет"
};

// The index of the chosen button (Yes 0, No 1 for a Yes/No question); -1
// when the window was closed without a button.
int Ask(QWidget* parent, const TQuestion& question);
// A Yes/No question with the question icon; true for Yes.
bool AskYesNo(QWidget* parent, const QString& caption, const QString& text);

// Answers every question instead of the window while set; an empty
// function brings the window back.
using TQuestionAnswerer = std::function<int(const TQuestion& question)>;
void SetQuestionAnswerer(TQuestionAnswerer answerer);
