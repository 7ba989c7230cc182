#pragma once
// Push buttons as the windows make them: named, so that tests find them,
// and never a dialog's automatic default, so that Enter in a list, a table
// or an edit does not press them.

class QBoxLayout;
class QDialog;
class QPushButton;
class QWidget;

// A button with its object name, caption and, when given, hint.
QPushButton* NewButton(const char* name, const char* caption, QWidget* parent, const char* hint = nullptr);
// "OK" (the default button, accepting; `okCaption` where the window has its
// own) and "Отмена" (rejecting) at the right end of `row`. Returns "OK".
QPushButton* AddOkCancel(QBoxLayout* row, QDialog* dialog, const char* okCaption = "OK");
