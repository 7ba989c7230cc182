// "Справка": where the user guide is looked up, and its window in the
// program: the guide rendered with its pictures, a page's section on F1.

#include "app/mainframe.h"
#include "app/userguide.h"
#include "app/zt_framemain.h"
#include "engine/qtnotifydispatcher.h"
#include "tests/support/dispatcherapp.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A picture of the guide as the browser finds it beside the guide.
QImage Picture(const TUserGuideWindow& window, const QString& name)
{
    // The browser may return either a ready QImage or the file's bytes, so both forms are handled.
    const QVariant data = window.Browser()->loadResource(QTextDocument::ImageResource, QUrl(name));
    if (data.typeId() == QMetaType::QImage)
        return data.value<QImage>();
    // Bytes that do not decode, or no bytes at all, give a null QImage, and callers treat that as
    // a missing picture.
    return QImage::fromData(data.toByteArray());
}

void Touch(const QString& path)
{
    // Parent folders are created first so that nested paths such as prefix/share/doc/... can be
    // written; a failed open fails the test but returns only from this helper.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    // The content does not matter; the lookup only needs a regular file to exist.
    file.write("# guide\n");
}

// The cases fix the search order: installed HTML, then installed Markdown, both reached from the
// bin folder through the relative doc path, then the source-tree copy, and otherwise nothing.
TEST(FindUserGuide, InstalledBeforeSourceTree_HtmlBeforeMarkdown)
{
    // A prefix with bin/ and share/doc/zt-configurator/, and a source tree.
    struct Case {
        const char* what;
        std::vector<const char*> files; // relative to the temporary root
        const char* expected;           // relative to the root; "" when none
    };
    const Case cases[] = {
        {"both installed", {"prefix/share/doc/zt-configurator/user-guide.html",
                            "prefix/share/doc/zt-configurator/user-guide.md", "src/docs/user-guide.md"},
         "prefix/share/doc/zt-configurator/user-guide.html"},
        {"Markdown installed", {"prefix/share/doc/zt-configurator/user-guide.md", "src/docs/user-guide.md"},
         "prefix/share/doc/zt-configurator/user-guide.md"},
        {"build tree", {"src/docs/user-guide.md"}, "src/docs/user-guide.md"},
        {"a folder named like the guide is no guide",
         {"prefix/share/doc/zt-configurator/user-guide.html/x", "src/docs/user-guide.md"},
         "src/docs/user-guide.md"},
        {"nothing", {}, ""},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh temporary root, so files from one case are not seen by the next.
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        // The bin folder is always created because the "../share/..." path is resolved from it.
        QDir().mkpath(root.filePath("prefix/bin"));
        for (const char* file : c.files)
            Touch(root.filePath(QString::fromLatin1(file)));
        const QString found = FindUserGuide(root.filePath("prefix/bin"), "../share/doc/zt-configurator",
                                            root.filePath("src/docs"));
        // The expected path is normalised, so FindUserGuide must return a cleaned path:
        // prefix/bin/../share/doc/... has to come back as prefix/share/doc/.... An empty expected
        // string maps to a null QString.
        const QString expected = *c.expected ? QDir::cleanPath(root.filePath(c.expected)) : QString();
        EXPECT_EQ(found.toStdString(), expected.toStdString()) << c.what;
    }
}

TEST(HelpAction, GuideInTheProgramsWindow_F1OnAPageOpensItsSection)
{
    TestAppWithDispatcher();
    auto form = std::make_unique<TMainForm>();
    form->show();
    auto* help = form->findChild<QAction*>("HelpAction");
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->shortcut(), QKeySequence(Qt::Key_F1));

    // From the menu: the whole guide from its start, with its pictures.
    help->trigger();
    TUserGuideWindow* guide = form->GuideWindow();
    ASSERT_NE(guide, nullptr);
    EXPECT_TRUE(guide->isVisible());
    EXPECT_EQ(QFileInfo(guide->Path()).completeBaseName(), QString("user-guide"));
    QTextDocument* document = guide->Browser()->document();
    EXPECT_TRUE(document->toPlainText().contains(QString::fromUtf8("Подключение к прибору")));
    // If the Markdown image syntax "![" is absent from the plain text, the Markdown was parsed
    // rather than shown as raw source.
    EXPECT_FALSE(document->toPlainText().contains("![")) << "Markdown is rendered, not shown raw";
    int pictures = 0;
    // Every fragment of every block is visited; each image fragment carries its resource name, and
    // every such picture must load.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat()) {
                const QString name = it.fragment().charFormat().toImageFormat().name();
                EXPECT_FALSE(Picture(*guide, name).isNull()) << name.toStdString();
                ++pictures;
            }
    EXPECT_GT(pictures, 3);
    // The guide opened from the menu must be scrolled to its very top.
    EXPECT_EQ(guide->Browser()->verticalScrollBar()->value(), 0);

    // F1 with the focus on a page: that page's section.
    struct Case {
        int page;
        const char* heading;
    };
    for (const Case& c : {Case{pgSetup, "Системные настройки"}, Case{pgJournal, "Архивы и экспорт в Excel"},
                          Case{pgWorkSetup, "Рабочие"}}) {
        form->Workspace()->SelectPage(c.page);
        form->activateWindow();
        // The offscreen platform leaves no window active, so the window is activated before
        // focusing and pressing F1; without this the key event would reach no widget.
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        // Focus goes to the page's first push button, so that F1 comes from inside that page; the
        // assertion confirms that the focus really lies within the workspace.
        form->Workspace()->Page(c.page)->findChild<QPushButton*>()->setFocus();
        ASSERT_TRUE(form->Workspace()->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
        EXPECT_EQ(guide->CurrentHeading().toStdString(), c.heading);
    }
}

TEST(UserGuideWindow, HtmlAndMarkdownWithPicturesAndSections)
{
    TestApp();
    QTemporaryDir root;
    QDir().mkpath(root.filePath("images"));
    // A small, solid red picture lets the pixel check prove that the actual file beside the guide
    // was loaded.
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(root.filePath("images/page.png")));
    // The same guide is written as HTML and as Markdown, and both must behave alike.
    const std::pair<const char*, const char*> files[] = {
        {"guide.html", "<html><body><h1>Руководство</h1><p>Начало</p><h3 id=\"w\">Рабочие</h3>"
                       "<p><img src=\"images/page.png\"></p></body></html>"},
        {"guide.md", "# Руководство\n\nНачало\n\n### Рабочие\n\n![Страница](images/page.png)\n"},
    };
    for (const auto& [name, text] : files) {
        SCOPED_TRACE(name);
        QFile file(root.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        // The file is closed so that its contents are fully written before Open reads it.
        file.close();
        TUserGuideWindow window;
        ASSERT_TRUE(window.Open(root.filePath(name)));
        window.show();
        // ShowSection finds a heading by its text and places the cursor on that heading's block;
        // an unknown heading returns false.
        EXPECT_TRUE(window.ShowSection(QString::fromUtf8("Рабочие")));
        EXPECT_EQ(window.Browser()->textCursor().block().text(), QString::fromUtf8("Рабочие"));
        EXPECT_FALSE(window.ShowSection(QString::fromUtf8("Нет такого раздела")));
        EXPECT_EQ(Picture(window, "images/page.png").pixelColor(0, 0), QColor(Qt::red));
        // If "###" is absent from the text, the Markdown headings were rendered.
        EXPECT_FALSE(window.Browser()->document()->toPlainText().contains("###"));
    }
    TUserGuideWindow window;
    // Open returns false for a file that does not exist.
    EXPECT_FALSE(window.Open(root.filePath("missing.md")));
}

} // namespace
