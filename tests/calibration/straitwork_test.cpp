// The packet table and the workbench page on the fake host: cell edits
// through the table model, the table's menu and keys, the tabs, the
// selectors and their registry values, loading, saving, the text import
// and export, and the unsaved-packet check.

#include "calibration/straitfile.h"
#include "calibration/straitworkframe.h"
#include "tests/support/filechooser.h"
#include "tests/support/pagefixture.h"
#include "tests/support/questions.h"
#include "tests/support/tempdir.h"
#include "util/registry.h"

#include <QAction>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>

#include <gtest/gtest.h>

#include <optional>

using namespace StraitNamespace;

namespace {

// The table column showing catalogue column `column`; -1 when hidden.
int TableColumn(const TStraitPacket& table, int column)
{
    for (int j = 0; j < table.Model()->columnCount(); ++j)
        if (table.Model()->CatalogueColumn(j) == column)
            return j;
    return -1;
}

// An index at column -1 is asked of the model when the catalogue column is hidden.
QString Cell(const TStraitPacket& table, int row, int column)
{
    return table.Model()->index(row, TableColumn(table, column)).data().toString();
}

bool Type(TStraitPacket& table, int row, int column, const QString& text)
{
    // This goes through setData with EditRole, as a typed cell edit does. The result is whether
    // the model accepted the text.
    return table.Model()->setData(table.Model()->index(row, TableColumn(table, column)), text, Qt::EditRole);
}

QAction* MenuItem(QWidget* widget, const char* caption)
{
    // The first action whose caption matches the UTF-8 text exactly is returned, or nullptr when
    // none matches.
    for (QAction* action : widget->actions())
        if (action->text() == QString::fromUtf8(caption))
            return action;
    return nullptr;
}

// The texts of the questions asked.
std::vector<std::string> Texts(const std::vector<TQuestion>& asked)
{
    std::vector<std::string> texts;
    for (const TQuestion& q : asked)
        texts.push_back(q.Text.toStdString());
    return texts;
}

// A packet table with its questions answered and noted.
struct PacketTable : TQtApp {
    // Mode type 0 is calibration, so the section and exclusion columns are in the table.
    PacketTable() { table.Packet().SetMode(PacketMode{0, 0, 0, 0}); }
    TStraitPacket table;
    bool answer = true;
    // Every question is noted in Asked. Yes/no questions get button 0 while `answer` is true and
    // button 1 otherwise.
    TQuestionScope questions{[this](const TQuestion&) { return answer ? 0 : 1; }};
};

} // namespace

TEST(StraitPacketTable, MenuAddedPointTakesTheLastTemperature)
{
    PacketTable f;
    StraitPoint first;
    first.tet = 20.5;
    first.Eizm = 7;
    f.table.Packet().AddPoint(first);
    // The menu item adds a point that copies only tet from the last point: 20.5 is kept, while
    // Eizm and Get are 0.
    MenuItem(f.table.Table(), "Добавить точку")->trigger();
    ASSERT_EQ(f.table.Model()->rowCount(), 2);
    const StraitPoint& added = f.table.Packet().Point(1);
    EXPECT_EQ(added.tet, 20.5);
    EXPECT_EQ(added.Eizm, 0);
    EXPECT_EQ(added.Get, 0);
    EXPECT_EQ(Cell(f.table, 1, scTet), "20.50");
}

TEST(StraitPacketTable, TypedReferenceFlowAndTimeGiveTheVolume)
{
    PacketTable f;
    f.table.Packet().AddPoint({});
    // The comma decimal is accepted. The volume is derived as 3.6 m³/h × 100 s = 0.1 m³, shown as
    // 100 litres with four decimals.
    EXPECT_TRUE(Type(f.table, 0, scGet, "3,6"));
    EXPECT_TRUE(Type(f.table, 0, scTetTime, "100"));
    EXPECT_EQ(Cell(f.table, 0, scVet), "100.0000");
    // The volume is derived in this method: its cell takes no typing.
    EXPECT_FALSE(f.table.Model()->flags(f.table.Model()->index(0, TableColumn(f.table, scVet))) &
                 Qt::ItemIsEditable);
}

TEST(StraitPacketTable, UncheckingExclusionChangesOnlyThatFlag)
{
    PacketTable f;
    f.table.Packet().SetLines({LineApproximation{2, 0.5, 1e6}});
    StraitPoint p;
    p.offPoint = true;
    p.numSection = 3;
    p.tet = 20.123456789;    // shown "20.12"
    p.Get = 1.23456789;      // shown "1.2346"
    p.Tet = 60.987654321;
    p.Eizm = 12345.67891234; // shown rounded too
    f.table.Packet().AddPoint(p);
    // The exclusion flag is a check box, read and written through CheckStateRole.
    const QModelIndex off = f.table.Model()->index(0, TableColumn(f.table, scOffPoint));
    ASSERT_EQ(off.data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_TRUE(f.table.Model()->setData(off, Qt::Unchecked, Qt::CheckStateRole));

    StraitPoint before = p;
    before.offPoint = false;
    // The expected point is the original with only the flag cleared, recomputed against the
    // packet's lines. Any rounded display text written back into tet, Get, Tet or Eizm would make
    // it differ.
    ComputePoint(before, PacketMode{}, f.table.Packet().GetLines(), 0, 0);
    EXPECT_EQ(f.table.Packet().Point(0), before);
    EXPECT_EQ(off.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
}

TEST(StraitPacketTable, WeightChangeRedrawsTheOutputColumnsOfEveryRow)
{
    PacketTable f;
    f.table.Packet().SetMode(PacketMode{0, 0, 1, 0});
    StraitPoint p;
    p.Get = 3.6;
    p.Tet = 100; // 100 l
    for (int n : {100, 200}) {
        p.N1out = n;
        f.table.Packet().AddPoint(p);
    }
    // Setting the weight on the packet recomputes the existing rows. 100 and 200 impulses of 0.5 l
    // give 50 and 100 l against the 100 l reference, so the errors are -50 % and 0 %.
    f.table.Packet().SetImpulseWeight1(0.5);
    EXPECT_EQ(Cell(f.table, 0, scVout1).toDouble(), 50);
    EXPECT_EQ(Cell(f.table, 1, scVout1).toDouble(), 100);
    EXPECT_EQ(Cell(f.table, 0, scDVout1).toDouble(), -50);
    EXPECT_EQ(Cell(f.table, 1, scDVout1).toDouble(), 0);
}

TEST(StraitPacketTable, DeleteAsksAndRemovesTheCurrentRowOnly)
{
    struct Case {
        bool answer;
        int current; // -1: no current cell
        size_t left;
        Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    };
    // The cases are: Yes with row 1 current, No, Yes with no current cell, and the keypad's
    // Delete. Each case builds a fresh PacketTable, so Asked starts empty.
    for (const Case c : {Case{true, 1, 2}, Case{false, 1, 3}, Case{true, -1, 3}, Case{true, 1, 2, Qt::KeypadModifier}}) {
        PacketTable f;
        f.answer = c.answer;
        for (double tet : {1.0, 2.0, 3.0}) {
            StraitPoint p;
            p.tet = tet;
            f.table.Packet().AddPoint(p);
        }
        if (c.current >= 0)
            f.table.Table()->setCurrentIndex(f.table.Model()->index(c.current, 3));
        QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, c.modifiers); // the keypad's Del too
        QCoreApplication::sendEvent(f.table.Table(), &del);
        // The question is asked even with no current cell, and then nothing is removed.
        EXPECT_EQ(Texts(f.questions.Asked), std::vector<std::string>{"Удалить точку ?"});
        EXPECT_EQ(f.questions.Asked[0].Caption, QString::fromUtf8("Внимание"));
        ASSERT_EQ(f.table.Packet().PointCount(), c.left);
        EXPECT_EQ(f.table.Model()->rowCount(), static_cast<int>(c.left));
        if (c.left == 2) {
            // After row 1 is removed, the old third row (tet 3) moves up to index 1.
            EXPECT_EQ(f.table.Packet().Point(1).tet, 3.0);
        }
    }
}

namespace {

// The workbench on the fake host with every modal step answered by the
// test. The registry key is removed first, or holds the given values.
class StraitWorkTest : public ::testing::Test {
protected:
    void Start(const std::function<void(TRegistry&)>& registrySetup = {})
    {
        // The key is deleted and only then refilled, so no value is left over from an earlier test
        // or case. InitWorkbench comes last because it reads these values.
        TRegistry registry;
        registry.DeleteKey(kStraitKey);
        if (registrySetup) {
            registry.OpenKey(kStraitKey, true);
            registrySetup(registry);
        }
        // The options dialog is replaced: it records the columns the workbench offers and returns
        // the test's `options` as the user's choice.
        work().EditOptions = [this](bool, ImportPacketOptionStruct& o) {
            offered = o.AvailableColumns;
            o = options;
            return true;
        };
        work().InitWorkbench();
    }
    TStraitWork& work() { return f.page; }
    TStraitPacket* current() { return work().CurrentPacket(false); }
    // A command of the packet tabs' menu, as chosen there.
    void Command(const char* caption)
    {
        // The ASSERT ends only this helper, so the calling test goes on after a missing caption.
        QAction* item = MenuItem(work().PageControl(), caption);
        ASSERT_NE(item, nullptr) << caption;
        item->trigger();
    }
    TStraitPacket* AddPacket()
    {
        Command("Добавить пакет");
        // The packet that is current just after adding is the new one.
        return current();
    }
    void Press(const char* button) { f.Find<QPushButton>(button)->click(); }
    std::vector<std::string> names()
    {
        std::vector<std::string> n;
        for (const TStraitPacket* p : work().Packets())
            n.push_back(p->Packet().GetName());
        return n;
    }

    std::vector<std::string> asked() { return Texts(questions.Asked); }

    TPageFixture<TStraitWork> f;
    TempDir dir;
    // Yes/No questions get `answer`; the load choice gets `choice` (0 clear,
    // 1 append, 2 new packet).
    bool answer = true;
    int choice = 1;
    // A question with no buttons is yes/no. The load question has buttons and gets `choice` as the
    // index of the button pressed.
    TQuestionScope questions{[this](const TQuestion& q) { return q.Buttons.isEmpty() ? (answer ? 0 : 1) : choice; }};
    QStringList openFiles;
    QString saveFile;
    TFileRequest lastRequest;
    // Every file dialog is recorded in lastRequest. A save dialog returns saveFile and an open
    // dialog returns openFiles, where an empty list means nothing was chosen.
    TFileChooserScope files{[this](const TFileRequest& request) {
        lastRequest = request;
        return request.Save ? QStringList{saveFile} : openFiles;
    }};
    ImportPacketOptionStruct options;
    // offered is set only when the options dialog is shown, and holds the AvailableColumns it was
    // given.
    StraitColumnSet offered = 0;
};

} // namespace

TEST_F(StraitWorkTest, StartsFromTheRegistryValuesThatAreIntegers)
{
    struct Case {
        const char* name;
        std::function<void(TRegistry&)> setup;
        int type, method;
        bool sectionCommands;
    };
    // Only integer values are taken. A string PacketType leaves the type box at -1 while the
    // integer method 2 is used. Verification (type 1) disables the section commands.
    const Case cases[] = {
        {"no key", {}, -1, -1, true},
        {"string type, method 2",
         [](TRegistry& r) {
             r.WriteString("PacketType", "1");
             r.WriteInteger("PacketMethod", 2);
         },
         -1, 2, true},
        {"verification", [](TRegistry& r) { r.WriteInteger("PacketType", 1); }, 1, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Deleting the tab widgets clears the packets, so each Start makes exactly one "Пакет 1".
        for (TStraitPacket* p : work().Packets())
            delete p;
        Start(c.setup);
        EXPECT_EQ(work().PacketTypeBox()->currentIndex(), c.type);
        EXPECT_EQ(work().PacketMethodBox()->currentIndex(), c.method);
        EXPECT_EQ(names(), std::vector<std::string>{"Пакет 1"});
        EXPECT_EQ(work().PageControl()->tabText(0), QString::fromUtf8("Пакет 1"));
        EXPECT_EQ(work().BoundariesButton()->isEnabled(), c.sectionCommands);
        EXPECT_EQ(work().ApproximationButton()->isEnabled(), c.sectionCommands);
        EXPECT_FALSE(current()->Packet().IsModified());
        // The new packet has the columns of the selectors' mode.
        EXPECT_EQ(current()->Packet().GetVisibleColumns(),
                  VisibleColumns(work().Settings().Selectors.ToMode()));
    }
    // A selector change is remembered.
    work().PacketMethodBox()->setCurrentIndex(1);
    // PacketMethod holds the new index 1, and PacketType still holds the 1 that the last case
    // wrote.
    TRegistry registry;
    registry.OpenKey(kStraitKey, false);
    EXPECT_EQ(registry.ReadInteger("PacketMethod"), 1);
    EXPECT_EQ(registry.ReadInteger("PacketType"), 1);
}

TEST_F(StraitWorkTest, NewPacketTakesTheSmallestFreeNumber)
{
    Start();
    Command("Добавить пакет");
    Command("Добавить пакет");
    work().PageControl()->setCurrentIndex(1);
    MenuItem(work().PageControl(), "Удалить пакет")->trigger();
    // Deleting the second packet frees number 2.
    EXPECT_EQ(names(), (std::vector<std::string>{"Пакет 1", "Пакет 3"}));
    MenuItem(work().PageControl(), "Добавить пакет")->trigger();
    // The new packet takes the smallest free number, 2, but its tab goes at the end.
    EXPECT_EQ(names(), (std::vector<std::string>{"Пакет 1", "Пакет 3", "Пакет 2"}));
    EXPECT_EQ(current()->Packet().GetName(), "Пакет 2");

    // Renamed through the name dialog; the tab follows.
    work().EditName = [](QString& name) {
        EXPECT_EQ(name, QString::fromUtf8("Пакет 2"));
        name = "DN50";
        return true;
    };
    MenuItem(work().PageControl(), "Переименовать пакет")->trigger();
    EXPECT_EQ(work().PageControl()->tabText(2), QString("DN50"));

    // Deleting the last packet leaves a new empty one.
    for (int i = 0; i < 3; ++i)
        Command("Удалить пакет");
    // Three deletes remove all three packets, and a fresh "Пакет 1" takes their place.
    EXPECT_EQ(names(), std::vector<std::string>{"Пакет 1"});
}

TEST_F(StraitWorkTest, VerificationHidesTheSectionColumnsOfTheCurrentPacketOnly)
{
    Start();
    TStraitPacket* first = current();
    TStraitPacket* second = AddPacket();
    // Only the current packet, the second, takes the new type, so only its table loses the
    // columns.
    work().PacketTypeBox()->setCurrentIndex(1);
    EXPECT_FALSE(work().BoundariesButton()->isEnabled());
    EXPECT_FALSE(work().ApproximationButton()->isEnabled());
    for (int column : {scOffPoint, scFracturePoint, scNumSection}) {
        EXPECT_EQ(TableColumn(*second, column), -1) << column;
        EXPECT_GE(TableColumn(*first, column), 0) << column;
    }
    // A tab change leaves the selectors and the packet's own mode.
    work().PageControl()->setCurrentWidget(first);
    // Selecting the first tab leaves the type box at 1, and the first packet keeps type 0.
    EXPECT_EQ(work().PacketTypeBox()->currentIndex(), 1);
    EXPECT_EQ(first->Packet().GetMode().PacketType, 0);
}

TEST_F(StraitWorkTest, UnsavedPacketIsFoundAndAClearedOneCountsAsSaved)
{
    Start();
    TStraitPacket* first = current();
    TStraitPacket* second = AddPacket();
    EXPECT_FALSE(work().HasUnsavedPacket());
    // An empty packet has nothing to lose: weights copied from the meter's
    // outputs or a selector change do not make it ask.
    work().SetImpulseWeight1("2,5");
    work().PacketMethodBox()->setCurrentIndex(1);
    EXPECT_TRUE(second->Packet().IsModified());
    EXPECT_FALSE(work().HasUnsavedPacket());

    work().AddPoint(StraitPoint{});
    work().PageControl()->setCurrentWidget(first);
    // The check finds the modified packet with a point and makes it current, even though the first
    // tab was selected.
    EXPECT_TRUE(work().HasUnsavedPacket());
    EXPECT_EQ(current(), second);

    // Clearing asks once, empties the packet, and leaves it counted as saved.
    MenuItem(work().PageControl(), "Очистить пакет")->trigger();
    EXPECT_EQ(asked(), std::vector<std::string>{"Очистить пакет ?"});
    EXPECT_EQ(second->Packet().PointCount(), 0u);
    EXPECT_FALSE(work().HasUnsavedPacket());
}

TEST_F(StraitWorkTest, WeightFieldsGoToTheCurrentPacket)
{
    Start();
    work().SetImpulseWeight1("2,5");
    // "2,5" reads with the comma as 2.5, and text that is not a number gives 0.
    work().SetImpulseWeight2("abc");
    EXPECT_EQ(current()->Packet().GetImpulseWeight1(), 2.5);
    EXPECT_EQ(current()->Packet().GetImpulseWeight2(), 0);
    // A new packet computes and saves with the weights shown.
    work().SetImpulseWeight2("0.5");
    TStraitPacket* added = AddPacket();
    // A new packet takes both weights shown in the fields and does not start as modified.
    EXPECT_EQ(added->Packet().GetImpulseWeight1(), 2.5);
    EXPECT_EQ(added->Packet().GetImpulseWeight2(), 0.5);
    EXPECT_FALSE(added->Packet().IsModified());
}

TEST_F(StraitWorkTest, LoadsEachFileWithItsOwnChoiceAndGoesOnAfterAFailure)
{
    Start();
    // The helper writes a packet named after its file, with two points of the given reference
    // flow, and returns the file's path.
    auto save = [this](const char* file, double flow, PacketSelectors selectors) {
        StraitPacket packet;
        packet.SetName(file);
        StraitPoint p;
        p.Get = flow;
        packet.SetPoints({p, p});
        SavePacketFile(packet, selectors, dir.File(file));
        return QString::fromStdString(dir.File(file));
    };
    openFiles = {save("a.xml", 1.5, {0, 0, 1, 0}), QString::fromStdString(dir.File("missing.xml")),
                 save("b.xml", 7.5, {0, 0, 1, 0})};
    // Choice 2 creates a new packet for each file that meets a packet that already has points.
    choice = 2;
    f.Find<QPushButton>("LoadPacket")->click();
    EXPECT_TRUE(lastRequest.Multiple);

    // The missing file asked nothing; only b.xml met a packet with points.
    ASSERT_EQ(asked(), std::vector<std::string>{"Выберете действие для новых записей "});
    EXPECT_EQ(questions.Asked[0].Buttons,
              (QStringList{QString::fromUtf8("Очистить пакет"), QString::fromUtf8("Добавить записи"),
                           QString::fromUtf8("Создать новый пакет")}));
    ASSERT_EQ(names(), (std::vector<std::string>{"a.xml", "b.xml"}));
    const auto packets = work().Packets();
    ASSERT_EQ(packets[0]->Packet().PointCount(), 2u);
    EXPECT_EQ(packets[0]->Packet().Point(0).Get, 1.5);
    ASSERT_EQ(packets[1]->Packet().PointCount(), 2u);
    EXPECT_EQ(packets[1]->Packet().Point(0).Get, 7.5);
    EXPECT_EQ(current(), packets[1]);
    // The file's selectors are shown.
    EXPECT_EQ(work().PacketMethodBox()->currentIndex(), 0);
    EXPECT_EQ(work().OutputCheckBox(1)->currentIndex(), 1);
    // There is one log line per file, and the missing file's line does not say it was loaded.
    ASSERT_EQ(f.host.log.size(), 3u);
    EXPECT_EQ(f.host.log[0], "Файл " + openFiles[0].toStdString() + " загружен");
    EXPECT_EQ(f.host.log[1].find("загружен"), std::string::npos);
    EXPECT_EQ(f.host.log[2], "Файл " + openFiles[2].toStdString() + " загружен");

    // "Очистить пакет" replaces the points.
    choice = 0;
    openFiles = {openFiles[0]};
    Press("LoadPacket");
    EXPECT_EQ(work().Packets().size(), 2u);
    EXPECT_EQ(current()->Packet().PointCount(), 2u);
    EXPECT_EQ(current()->Packet().Point(0).Get, 1.5);
}

TEST_F(StraitWorkTest, SaveProposesTypeSerialAndTimeAndWritesTheFile)
{
    Start();
    work().PacketTypeBox()->setCurrentIndex(0);
    const QDateTime at(QDate(2024, 3, 5), QTime(14, 7, 31));
    // The name is "Градуировка" for type 0, then the host's serial number (0 before it is set),
    // then the time as year, month, day, hour and minute joined by underscores.
    EXPECT_EQ(work().ProposedFileName(at), "Градуировка_0_2024_03_05_14_07.xml");
    f.host.Set(ZT_namespace::ZT_Fields::SerialNumber, 1234u);
    EXPECT_EQ(work().ProposedFileName(at), "Градуировка_1234_2024_03_05_14_07.xml");
    {
        TPageHost* host = PageHost;
        PageHost = nullptr;
        // With no page host the serial part is empty, which leaves two underscores. The host is
        // put back for the rest of the test.
        EXPECT_EQ(work().ProposedFileName(at), "Градуировка__2024_03_05_14_07.xml");
        PageHost = host;
    }

    work().AddPoint(StraitPoint{});
    // The chosen name has no extension, and the file is written as saved.xml.
    saveFile = QString::fromStdString(dir.File("saved"));
    f.Find<QPushButton>("SavePacket")->click();
    EXPECT_TRUE(lastRequest.Proposed.startsWith(QString::fromUtf8("Градуировка_1234_")));
    EXPECT_FALSE(current()->Packet().IsModified());
    EXPECT_EQ(f.host.log.back(), "Файл " + dir.File("saved.xml") + " сохранен");
    EXPECT_NE(dir.Read("saved.xml").find("<STRAIT"), std::string::npos);

    // A file that cannot be written is logged and the packet stays unsaved.
    work().AddPoint(StraitPoint{});
    saveFile = QString::fromStdString(dir.File("no/such/folder/x.xml"));
    const size_t logged = f.host.log.size();
    Press("SavePacket");
    // A failed write logs one line without "сохранен" and keeps the packet modified.
    EXPECT_TRUE(current()->Packet().IsModified());
    ASSERT_EQ(f.host.log.size(), logged + 1);
    EXPECT_EQ(f.host.log.back().find("сохранен"), std::string::npos);
}

TEST_F(StraitWorkTest, ExportWritesTheChosenColumnsWithTheSystemDecimalComma)
{
    Start();
    current()->Packet().SetLines({LineApproximation{1, 0, 1000}});
    StraitPoint p;
    p.Get = 12.345;
    // The meter's code is 0.15 % above the reference, so dGizm is 0.15 through the packet's line.
    p.Eizm = 12.345 * 1.0015; // dGizm 0.15 %
    work().AddPoint(p);
    options.Separator = 2;
    options.DecimalSeparator = 2;
    options.Header = true;
    options.FileColumns = {scGet, scDGizm};
    // Decimal index 2 writes the mark SystemDecimal returns, a comma here.
    work().SystemDecimal = [] { return ','; };
    saveFile = QString::fromStdString(dir.File("out.csv"));
    f.Find<QPushButton>("ExportPacket")->click();
    EXPECT_EQ(dir.Read("out.csv"), std::string(ColumnCaption(scGet)) + ";" + ColumnCaption(scDGizm) +
                                       "\n12,345;0,15\n");
    // The dialog was offered the export columns of the packet's visible columns, and the choice is
    // kept in ExportOptions.
    EXPECT_EQ(offered, ExportOfferedColumns(current()->Packet().GetVisibleColumns()));
    EXPECT_EQ(work().ExportOptions.FileColumns, options.FileColumns);
    EXPECT_EQ(f.host.log.back(), "Файл " + dir.File("out.csv") + " экспортирован");
}

TEST_F(StraitWorkTest, ImportCutsLinesAtTheChosenSeparatorAndAsksAboutOldPoints)
{
    Start();
    // Import cuts the line at the chosen comma separator, so 1.5 goes to Get and 2.25 to Tet.
    dir.Write("in.txt", "1.5,2.25\n");
    openFiles = {QString::fromStdString(dir.File("in.txt"))};
    options.Separator = 1;
    options.FileColumns = {scGet, scTetTime};
    f.Find<QPushButton>("ImportPacket")->click();
    ASSERT_EQ(current()->Packet().PointCount(), 1u);
    EXPECT_EQ(current()->Packet().Point(0).Get, 1.5);
    EXPECT_EQ(current()->Packet().Point(0).Tet, 2.25);
    // The packet was empty, so the import asks nothing.
    EXPECT_TRUE(asked().empty());
    EXPECT_EQ(offered, ImportOfferedColumns(current()->Packet().GetEditableColumns()));
    EXPECT_EQ(f.host.log.back(), "Файл " + dir.File("in.txt") + " импортирован");

    // With old points present the import asks to clear. No appends the new point and Yes replaces
    // the old ones.
    answer = false; // keep the old points
    Press("ImportPacket");
    EXPECT_EQ(asked(), std::vector<std::string>{"Очистить пакет ?"});
    EXPECT_EQ(current()->Packet().PointCount(), 2u);
    answer = true;
    Press("ImportPacket");
    EXPECT_EQ(current()->Packet().PointCount(), 1u);
}

TEST_F(StraitWorkTest, CommandsNeedingAPacketWithoutOne)
{
    Start();
    // Deleting the only packet leaves no current one.
    delete current();
    EXPECT_EQ(current(), nullptr);
    // CurrentPacket(true) throws when no packet is current, and CurrentPacket(false) returns null.
    EXPECT_THROW(work().CurrentPacket(true), Exception);
    try {
        work().CurrentPacket(true);
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Отсутствует выбранный пакет");
    }
    work().AddPoint(StraitPoint{});
    Press("LoadPacket");
    Press("SavePacket");
    EXPECT_TRUE(asked().empty());
    // Load and Save returned before any file dialog, so lastRequest keeps its default Save and
    // Multiple flags.
    EXPECT_FALSE(lastRequest.Save || lastRequest.Multiple);
}
