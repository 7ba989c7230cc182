// The shared file request: what a command gets back from the chooser.

#include "controls/filedialogs.h"
#include "tests/support/filechooser.h"

#include <gtest/gtest.h>

TEST(FileDialogs, ChosenNamesAreTrimmedToWhatTheRequestAllows)
{
    struct Case {
        bool save;
        QString suffix;
        QStringList answer;
        QStringList expected;
    } cases[] = {
        {true, "xml", {"/tmp/a"}, {"/tmp/a.xml"}},            // the suffix added
        {true, "xml", {"/tmp/a.txt"}, {"/tmp/a.txt"}},        // a typed suffix kept
        {true, "", {"/tmp/a"}, {"/tmp/a"}},                   // no default suffix
        {true, "xml", {"/tmp/a.xml", "/tmp/b.xml"}, {"/tmp/a.xml"}}, // one name for a save
        {false, "", {"/tmp/a.xml", "", "/tmp/b.xml"}, {"/tmp/a.xml", "/tmp/b.xml"}},
        {false, "", {}, {}},                                  // cancelled
    };
    for (const Case& c : cases) {
        TFileChooserScope scope([&c](const TFileRequest&) { return c.answer; });
        TFileRequest request;
        request.Save = c.save;
        request.Multiple = !c.save;
        request.DefaultSuffix = c.suffix;
        EXPECT_EQ(ChooseFiles(nullptr, request), c.expected) << c.answer.join(',').toStdString();
    }
}
