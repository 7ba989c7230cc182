/*
 * Finds the user guide file and shows it in a non-modal text browser window. FindUserGuide first
 * tries the installed folder relative to the program, HTML before Markdown, and then the Markdown
 * in the source tree. TUserGuideWindow::Open loads a found path. ShowSection and CurrentHeading
 * both walk the document's heading blocks, and both use the vertical scroll bar's pixel value to
 * link a heading to the top of the view.
 */
#include "app/userguide.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFileInfo>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#ifndef ZT_GUIDE_FROM_BINDIR
// This path is relative to the executable's folder, and the build may define its own.
#define ZT_GUIDE_FROM_BINDIR "../share/doc/zt-configurator"
#endif

namespace {

bool IsFile(const QString& path)
{
    return QFileInfo(path).isFile();
}

} // namespace

QString FindUserGuide(const QString& programDir, const QString& installedDir, const QString& sourceDocs)
{
    // With programDir "/usr/local/bin", the default gives
    // "/usr/local/bin/../share/doc/zt-configurator". cleanPath below then turns a hit into
    // "/usr/local/share/doc/zt-configurator/user-guide.html".
    const QDir installed(QDir(programDir).filePath(installedDir));
    for (const char* name : {"user-guide.html", "user-guide.md"}) {
        const QString path = installed.filePath(QString::fromLatin1(name));
        if (IsFile(path))
            return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    }
    // Only Markdown is looked for in the source docs.
    if (!sourceDocs.isEmpty()) {
        const QString path = QDir(sourceDocs).filePath(QStringLiteral("user-guide.md"));
        if (IsFile(path))
            return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    }
    return QString();
}

QString FindUserGuide(const QString& programDir)
{
    // ZT_SOURCE_DIR has no default here, so the build must define it. The adjacent string literals
    // join into one path ending in "/docs".
    return FindUserGuide(programDir, QString::fromUtf8(ZT_GUIDE_FROM_BINDIR),
                         QString::fromUtf8(ZT_SOURCE_DIR "/docs"));
}

TUserGuideWindow::TUserGuideWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName("UserGuideWindow");
    setWindowTitle(QString::fromUtf8("ZT Конфигуратор — руководство пользователя"));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    browser_ = new QTextBrowser(this);
    browser_->setObjectName("GuideBrowser");
    browser_->setOpenLinks(true);
    // Links to the web go to the desktop's browser; links inside the guide
    // stay in this window.
    browser_->setOpenExternalLinks(true);
    layout->addWidget(browser_);
    resize(900, 700);
}

bool TUserGuideWindow::Open(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return false;
    // The extension check ignores case, so ".HTML" also loads as HTML.
    const bool html = path.endsWith(QStringLiteral(".html"), Qt::CaseInsensitive);
    // A local file URL lets relative picture paths resolve beside the guide.
    browser_->setSource(QUrl::fromLocalFile(path),
                        html ? QTextDocument::HtmlResource : QTextDocument::MarkdownResource);
    // The path is kept even when the loaded document turns out empty.
    path_ = path;
    return !browser_->document()->isEmpty();
}

bool TUserGuideWindow::ShowSection(const QString& heading)
{
    if (heading.isEmpty())
        return false;
    QTextDocument* document = browser_->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        // Only heading blocks count, and the match is a prefix of the trimmed heading text, so a
        // shorter query also finds a longer heading that begins with it.
        if (block.blockFormat().headingLevel() == 0 || !block.text().trimmed().startsWith(heading))
            continue;
        // The cursor is set first because that may scroll just far enough to make it visible. The
        // scroll bar value set after it then puts the heading's top at the top of the view.
        browser_->setTextCursor(QTextCursor(block));
        const QRectF place = document->documentLayout()->blockBoundingRect(block);
        // The block's top is in document pixels, the same unit as the scroll bar value; the
        // fractional part is dropped.
        browser_->verticalScrollBar()->setValue(int(place.top()));
        return true;
    }
    return false;
}

QString TUserGuideWindow::CurrentHeading() const
{
    QTextDocument* document = browser_->document();
    const int top = browser_->verticalScrollBar()->value();
    QString heading;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        // One pixel of slack is allowed. For example, a heading at 350.6 that ShowSection scrolled
        // to 350 has a top no greater than 351, so it still counts as shown.
        if (document->documentLayout()->blockBoundingRect(block).top() > top + 1)
            break;
        // The last heading at or above the top edge wins; if the view is above the first heading,
        // the result stays empty.
        if (block.blockFormat().headingLevel() > 0)
            heading = block.text().trimmed();
    }
    return heading;
}
