#pragma once
// The one way the windows ask the user for files: a file command describes
// what it needs (open or save, several files, filters, the proposed name)
// and gets the chosen paths back, empty when the user cancelled. Tests
// replace the dialog for the whole process with SetFileChooser, so that
// every file command can be driven without a modal window.

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

struct TFileRequest {
    bool Save = false;     // a save dialog; otherwise an open dialog
    bool Multiple = false; // open: several files may be chosen
    QString Caption;
    QStringList Filters;   // e.g. "Файл данных (*.xml)", "Все файлы (*)"
    QString DefaultSuffix; // save: added to a chosen name without a suffix
    QString Proposed;      // the file name or path offered first
};

// The chosen files in the order the user gave them; empty when cancelled.
// A save keeps at most one name, with the default suffix added when the
// name has none. An existing file is replaced only after the user agreed.
QStringList ChooseFiles(QWidget* parent, const TFileRequest& request);
// The first chosen file, or an empty text.
QString ChooseFile(QWidget* parent, const TFileRequest& request);

// Answers every request instead of the dialog while set; an empty function
// brings the dialog back.
using TFileChooser = std::function<QStringList(const TFileRequest& request)>;
void SetFileChooser(TFileChooser chooser);
