#pragma once
// Where the user guide that "Справка" opens lies: the installed one beside
// the program's prefix (HTML before Markdown), else, for a program run from
// its build tree, the Markdown in the source tree's docs/.

#include <QDialog>
#include <QString>

// The guide for a program in programDir (the folder of the executable);
// empty when there is none. installedDir is where the installed guide is,
// relative to programDir; sourceDocs the source tree's docs/ folder.
QString FindUserGuide(const QString& programDir, const QString& installedDir, const QString& sourceDocs);

// The same with this build's install layout and source tree.
QString FindUserGuide(const QString& programDir);

class QTextBrowser;

// "Справка": the user guide in a window of the program, a text browser
// rendering the installed HTML or the source Markdown with its pictures
// (resolved beside the guide). The window is not modal and stays open
// beside the main window.
class TUserGuideWindow : public QDialog {
    Q_OBJECT
public:
    explicit TUserGuideWindow(QWidget* parent = nullptr);

    // Loads the guide at `path` (".html" as HTML, anything else as
    // Markdown); false when it cannot be read.
    bool Open(const QString& path);
    const QString& Path() const { return path_; }
    // Scrolls to the first heading that starts with `heading` and puts the
    // cursor there; false (the view left as it was) when there is none.
    bool ShowSection(const QString& heading);
    // The heading the view shows at its top edge; empty above the first.
    QString CurrentHeading() const;
    QTextBrowser* Browser() const { return browser_; }

private:
    QTextBrowser* browser_ = nullptr;
    QString path_;
};
