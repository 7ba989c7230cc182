/*
 * Asks for file names through a modal QFileDialog or, while one is set, through a process-wide
 * replacement function, then tidies the answer the same way for both.
 */
#include "controls/filedialogs.h"

#include <QFileDialog>
#include <QFileInfo>

namespace {

// A function-local static, created on first use and shared by every caller.
TFileChooser& Chooser()
{
    static TFileChooser chooser;
    return chooser;
}

QStringList AskUser(QWidget* parent, const TFileRequest& request)
{
    QFileDialog dialog(parent, request.Caption);
    dialog.setNameFilters(request.Filters);
    dialog.setAcceptMode(request.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.Save       ? QFileDialog::AnyFile
                       : request.Multiple ? QFileDialog::ExistingFiles
                                          : QFileDialog::ExistingFile);
    if (!request.DefaultSuffix.isEmpty())
        dialog.setDefaultSuffix(request.DefaultSuffix);
    if (!request.Proposed.isEmpty())
        dialog.selectFile(request.Proposed);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

} // namespace

QStringList ChooseFiles(QWidget* parent, const TFileRequest& request)
{
    // A set chooser answers instead of the dialog; empty names in any answer are dropped.
    QStringList files = Chooser() ? Chooser()(request) : AskUser(parent, request);
    files.removeAll(QString());
    // A save keeps only the first name and adds DefaultSuffix when it has none: with suffix xml,
    // report becomes report.xml, while report.txt stays as it is.
    if (request.Save && !files.isEmpty()) {
        files = files.mid(0, 1);
        if (!request.DefaultSuffix.isEmpty() && QFileInfo(files[0]).suffix().isEmpty())
            files[0] += '.' + request.DefaultSuffix;
    }
    return files;
}

QString ChooseFile(QWidget* parent, const TFileRequest& request)
{
    const QStringList files = ChooseFiles(parent, request);
    return files.isEmpty() ? QString() : files.first();
}

void SetFileChooser(TFileChooser chooser)
{
    Chooser() = std::move(chooser);
}
