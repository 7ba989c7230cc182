/*
 * Builds the calibration workbench page: a row of file, selector, weight and command controls
 * above a tab control whose tabs are TStraitPacket tables, and routes each button, tab action and
 * selector change to a handler on the current packet. The modal steps (name, text options, section
 * selection, graph, report) go through replaceable function members that default to the dialogs,
 * so the commands can also run without windows. The selectors and weight fields are the shared
 * state: Settings() reads them, SelectorChange and WeightChange push them into the current packet,
 * and AddPacketClick applies them to each new packet. Errors from files, the registry and reports
 * are caught per command and go to the host's log.
 */
#include "calibration/straitworkframe.h"

#include "calibration/exportoptiondlg.h"
#include "calibration/namedialog.h"
#include "calibration/servicegraph.h"
#include "calibration/straitgraph.h"
#include "calibration/straitreportdlg.h"
#include "calibration/straitreportpdf.h"
#include "calibration/tsectionselect.h"
#include "controls/buttons.h"
#include "controls/filedialogs.h"
#include "controls/questions.h"
#include "pages/pagesections.h"

#include "calibration/straitfile.h"
#include "util/fileutil.h"
#include "util/registry.h"
#include "util/sysutil.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

using namespace StraitNamespace;

// Registry key holding the "PacketType" and "PacketMethod" selector indices as integers; read by
// InitWorkbench and rewritten by SelectorChange.
const char* const kStraitKey = "\\Software\\Selvar\\RAZevedavureva\\Strait";

namespace {

// Converts a UTF-8 source literal so the Cyrillic captions and filters reach Qt intact.
QString Utf(const char* text)
{
    return QString::fromUtf8(text);
}

// Filter lists handed to the file dialogs; loading also accepts the packet-data format, saving
// offers only XML.
const QStringList kLoadFilters = {Utf("Файл данных (*.xml)"), Utf("Файл пакета данных (*.pktdat)"),
                                  Utf("Все файлы (*)")};
const QStringList kSaveFilters = {Utf("Файл данных (*.xml)"), Utf("Все файлы (*)")};
const QStringList kTextFilters = {Utf("Файл txt (*.txt)"), Utf("Файл csv (*.csv)"), Utf("Все файлы (*)")};

// The load choice's buttons, by the index the question answers.
enum TLoadChoice { lcClear = 0, lcAppend = 1, lcNewPacket = 2 };

// Builds a named combo box whose item indices follow the array order, so a stored or returned
// index maps straight back to a position in the text array.
template <size_t N> QComboBox* Selector(const char* name, const std::array<const char*, N>& texts, QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    for (const char* text : texts)
        combo->addItem(QString::fromUtf8(text));
    return combo;
}

} // namespace

TStraitWork::TStraitWork(QWidget* parent) : TDevicePageFrame(parent)
{
    setObjectName("StraitWork");
    // Default hooks show the dialogs with this page as parent; callers may replace any of them
    // before the commands run.
    EditOptions = [this](bool exportMode, ImportPacketOptionStruct& options) {
        return TExportOption::Execute(this, exportMode, options);
    };
    SelectSections = [this](StraitPointList& points) { return TSectionSelect::Execute(this, points); };
    ShowGraph = [this](const std::vector<const StraitPacket*>& packets, const StraitPacket* current) {
        TServiceGraph::Execute(this, BuildGraphData(packets, current));
    };
    EditReport = [this](ReportSetupStruct& setup, bool& allPackets) {
        return TReportDlg::Execute(this, setup, allPackets);
    };
    EditName = [this](QString& name) {
        TNameDlg dialog(this);
        dialog.Name = name;
        if (dialog.exec() != QDialog::Accepted)
            return false;
        name = dialog.Name;
        return true;
    };

    // The top row holds the file buttons, the packet group, the output group and the command grid;
    // the tab control below takes the remaining height through its stretch factor 1.
    auto* root = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    root->addLayout(top);

    auto* files = new QGridLayout;
    LoadPacket = NewButton("LoadPacket", "Загрузить", this, "Загрузить пакет");
    SavePacket = NewButton("SavePacket", "Сохранить", this, "Сохранить пакет");
    ImportPacket = NewButton("ImportPacket", "Импорт", this, "Импорт пакета из текстового файла");
    ExportPacket = NewButton("ExportPacket", "Экспорт", this, "Экспорт пакета в текстовый файл");
    files->addWidget(LoadPacket, 0, 0);
    files->addWidget(SavePacket, 1, 0);
    files->addWidget(ImportPacket, 0, 1);
    files->addWidget(ExportPacket, 1, 1);
    top->addLayout(files);

    auto* packetGroup = new QGroupBox(QString::fromUtf8("Пакет"), this);
    packetGroup->setObjectName("PacketGroup");
    auto* packetGrid = new QGridLayout(packetGroup);
    PacketType = Selector("PacketType", PacketTypeTexts, packetGroup);
    PacketMethod = Selector("PacketMethod", PacketMethodTexts, packetGroup);
    packetGrid->addWidget(new QLabel(QString::fromUtf8("Пакет"), packetGroup), 0, 0);
    packetGrid->addWidget(PacketType, 0, 1);
    packetGrid->addWidget(new QLabel(QString::fromUtf8("Метод"), packetGroup), 1, 0);
    packetGrid->addWidget(PacketMethod, 1, 1);
    top->addWidget(packetGroup);

    auto* outputGroup = new QGroupBox(QString::fromUtf8("Выход 1,  Выход 2"), this);
    outputGroup->setObjectName("OutputGroup");
    auto* outputGrid = new QGridLayout(outputGroup);
    OutputCheck1 = Selector("OutputCheck1", OutputCheckTexts, outputGroup);
    OutputCheck2 = Selector("OutputCheck2", OutputCheckTexts, outputGroup);
    ImpulseWeight1 = new QLineEdit(outputGroup);
    ImpulseWeight1->setObjectName("ImpulseWeight1");
    ImpulseWeight2 = new QLineEdit(outputGroup);
    ImpulseWeight2->setObjectName("ImpulseWeight2");
    outputGrid->addWidget(new QLabel(QString::fromUtf8("Поверка"), outputGroup), 0, 1);
    outputGrid->addWidget(new QLabel(QString::fromUtf8("Вес (л/имп)"), outputGroup), 0, 2);
    outputGrid->addWidget(new QLabel("1", outputGroup), 1, 0);
    outputGrid->addWidget(OutputCheck1, 1, 1);
    outputGrid->addWidget(ImpulseWeight1, 1, 2);
    outputGrid->addWidget(new QLabel("2", outputGroup), 2, 0);
    outputGrid->addWidget(OutputCheck2, 2, 1);
    outputGrid->addWidget(ImpulseWeight2, 2, 2);
    top->addWidget(outputGroup);

    auto* commands = new QGridLayout;
    AddPointButton_ = NewButton("AddPointButton", "Добавить точку", this);
    CalibrKoeff = NewButton("CalibrKoeff", "Коэффициенты", this);
    SetFracturePoint = NewButton("SetFracturePoint", "Границы", this);
    Approximation = NewButton("Approximation", "Аппроксимация", this);
    Graphics = NewButton("Graphics", "Графики", this);
    commands->addWidget(AddPointButton_, 0, 0);
    commands->addWidget(CalibrKoeff, 1, 0);
    commands->addWidget(SetFracturePoint, 0, 1);
    commands->addWidget(Approximation, 1, 1);
    commands->addWidget(Graphics, 0, 2);
    Protocol = NewButton("Protocol", "Протокол…", this, "Протокол градуировки или поверки (PDF)");
    commands->addWidget(Protocol, 1, 2);
    top->addLayout(commands);
    top->addStretch(1);

    StraitPageControl = new QTabWidget(this);
    StraitPageControl->setObjectName("StraitPageControl");
    root->addWidget(StraitPageControl, 1);

    // The tab control's menu; its shortcuts work anywhere on the page.
    struct TabCommand {
        const char* name;
        const char* caption;
        QKeySequence shortcut;
        void (TStraitWork::*handler)();
    };
    // "Добавить пакет" carries no member pointer because AddPacketClick returns the new packet
    // rather than void, so it cannot match the handler type and gets its own lambda below.
    const TabCommand tabCommands[] = {
        {"AddPacket", "Добавить пакет", QKeySequence(Qt::CTRL | Qt::Key_N), nullptr},
        {"RenamePacket", "Переименовать пакет", QKeySequence(Qt::Key_F2), &TStraitWork::RenamePacketClick},
        {"DeletePacket", "Удалить пакет", QKeySequence(Qt::CTRL | Qt::Key_F4), &TStraitWork::DeletePacketClick},
        {"ClearPacket", "Очистить пакет", QKeySequence(), &TStraitWork::ClearPacketClick},
    };
    // Right-clicking the tab control lists these same actions as its context menu.
    StraitPageControl->setContextMenuPolicy(Qt::ActionsContextMenu);
    for (const TabCommand& c : tabCommands) {
        auto* action = new QAction(QString::fromUtf8(c.caption), this);
        action->setObjectName(c.name);
        action->setShortcut(c.shortcut);
        // Each action is added to both the tab control and the page, and this context makes its
        // shortcut fire while focus is anywhere inside either widget.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        if (c.handler)
            connect(action, &QAction::triggered, this, [this, h = c.handler] { (this->*h)(); });
        else
            connect(action, &QAction::triggered, this, [this] { AddPacketClick(); });
        StraitPageControl->addAction(action);
        addAction(action);
    }

    connect(LoadPacket, &QPushButton::clicked, this, [this] { LoadClick(); });
    connect(SavePacket, &QPushButton::clicked, this, [this] { SaveClick(); });
    connect(ImportPacket, &QPushButton::clicked, this, [this] { ImportClick(); });
    connect(ExportPacket, &QPushButton::clicked, this, [this] { ExportClick(); });
    connect(SetFracturePoint, &QPushButton::clicked, this, [this] { BoundariesClick(); });
    connect(Approximation, &QPushButton::clicked, this, [this] { ApproximationClick(); });
    connect(Graphics, &QPushButton::clicked, this, [this] { GraphicsClick(); });
    connect(Protocol, &QPushButton::clicked, this, [this] { ProtocolClick(); });
    // Every selector goes through the same handler, which reads all four, so each change reapplies
    // the whole mode; each weight field updates only its own output.
    for (QComboBox* combo : {PacketType, PacketMethod, OutputCheck1, OutputCheck2})
        connect(combo, &QComboBox::currentIndexChanged, this, [this] { SelectorChange(); });
    connect(ImpulseWeight1, &QLineEdit::textChanged, this, [this] { WeightChange(1); });
    connect(ImpulseWeight2, &QLineEdit::textChanged, this, [this] { WeightChange(2); });
}

// Resets the four selectors to their first item with signals blocked, so no registry write or
// packet mode change happens.
void TStraitWork::InitPage()
{
    for (QComboBox* combo : {PacketType, PacketMethod, OutputCheck1, OutputCheck2}) {
        const QSignalBlocker block(combo);
        combo->setCurrentIndex(0);
    }
}

// A missing or non-integer registry value selects nothing (index -1); signals are blocked, so the
// registry is not rewritten while it is read.
void TStraitWork::InitWorkbench()
{
    TRegistry registry;
    registry.OpenKey(kStraitKey, true);
    for (auto [name, combo] :
         {std::pair{"PacketType", PacketType}, std::pair{"PacketMethod", PacketMethod}}) {
        const QSignalBlocker block(combo);
        combo->setCurrentIndex(
            registry.GetDataType(name) == TRegDataType::rdInteger ? registry.ReadInteger(name) : -1);
    }
    // The first packet's creation runs SelectorChange, which applies the restored selectors to
    // that packet.
    AddPacketClick();
}

// qobject_cast yields null both when there are no tabs and when the active tab is not a packet
// table.
TStraitPacket* TStraitWork::CurrentPacket(bool required) const
{
    auto* packet = qobject_cast<TStraitPacket*>(StraitPageControl->currentWidget());
    if (!packet && required)
        throw Exception("Отсутствует выбранный пакет");
    return packet;
}

// Tabs that are not packet tables are skipped, so the result can be shorter than the tab count.
std::vector<TStraitPacket*> TStraitWork::Packets() const
{
    std::vector<TStraitPacket*> packets;
    for (int i = 0; i < StraitPageControl->count(); ++i)
        if (auto* packet = qobject_cast<TStraitPacket*>(StraitPageControl->widget(i)))
            packets.push_back(packet);
    return packets;
}

void TStraitWork::AddPoint(const StraitPoint& point)
{
    if (TStraitPacket* packet = CurrentPacket(false))
        packet->Packet().AddPoint(point);
}

// Returns at the first match, so only that packet's tab is made active.
bool TStraitWork::HasUnsavedPacket()
{
    // A packet without points and segments has nothing to lose, whatever
    // settings or weights it was given since.
    for (TStraitPacket* packet : Packets())
        if (packet->Packet().IsModified() &&
            (packet->Packet().PointCount() > 0 || !packet->Packet().GetLines().empty())) {
            StraitPageControl->setCurrentWidget(packet);
            return true;
        }
    return false;
}

// The text change is not blocked, so it reaches WeightChange and the current packet takes the new
// weight.
void TStraitWork::SetImpulseWeight1(const QString& text)
{
    ImpulseWeight1->setText(text);
}

void TStraitWork::SetImpulseWeight2(const QString& text)
{
    ImpulseWeight2->setText(text);
}

// An empty selector reports -1; the weight texts are kept unparsed, as typed.
WorkbenchSettings TStraitWork::Settings() const
{
    WorkbenchSettings settings;
    settings.Selectors = PacketSelectors{PacketType->currentIndex(), PacketMethod->currentIndex(),
                                         OutputCheck1->currentIndex(), OutputCheck2->currentIndex()};
    settings.ImpulseWeight1 = ImpulseWeight1->text().toStdString();
    settings.ImpulseWeight2 = ImpulseWeight2->text().toStdString();
    return settings;
}

// Picks the smallest free "Пакет n": with packets named "Пакет 1" and "Пакет 3", n = 1 is taken
// and n = 2 is free. The loop ends because only finitely many names exist.
TStraitPacket* TStraitWork::AddPacketClick()
{
    const std::vector<TStraitPacket*> packets = Packets();
    std::string name;
    for (int n = 1;; ++n) {
        name = "Пакет " + std::to_string(n);
        if (std::none_of(packets.begin(), packets.end(),
                         [&](const TStraitPacket* p) { return p->Packet().GetName() == name; }))
            break;
    }
    auto* packet = new TStraitPacket;
    connect(packet, &TStraitPacket::NameChanged, this, [this, packet](const QString& text) {
        // The index check guards against a rename signal arriving after the packet has left the
        // tab control.
        const int index = StraitPageControl->indexOf(packet);
        if (index >= 0)
            StraitPageControl->setTabText(index, text);
    });
    // The tab exists before the name is set and is made current before the settings are applied,
    // because SelectorChange and WeightChange act only on the current packet.
    StraitPageControl->addTab(packet, QString::fromStdString(name));
    packet->Packet().SetName(name);
    StraitPageControl->setCurrentWidget(packet);
    SelectorChange();
    // The weights shown are the ones the packet computes and saves with,
    // as the commands use them.
    WeightChange(1);
    WeightChange(2);
    // Cleared last so the mode and weights just applied do not count as unsaved edits.
    packet->Packet().SetModified(false);
    return packet;
}

void TStraitWork::RenamePacketClick()
{
    TStraitPacket* packet = CurrentPacket(false);
    if (!packet)
        return;
    // The name is edited on a copy; a cancelled dialog leaves the packet's name as it was.
    QString name = QString::fromStdString(packet->Packet().GetName());
    if (EditName(name))
        packet->Packet().SetName(name.toStdString());
}

void TStraitWork::DeletePacketClick()
{
    TStraitPacket* packet = CurrentPacket(false);
    if (!packet)
        return;
    // Deleting the widget also removes its tab; the packet is dropped without asking about unsaved
    // changes.
    delete packet;
    // The page is never left without a packet: deleting the last one creates a new "Пакет 1".
    if (StraitPageControl->count() == 0)
        AddPacketClick();
}

void TStraitWork::ClearPacketClick()
{
    if (TStraitPacket* packet = CurrentPacket(false))
        packet->ClearClick();
}

void TStraitWork::SelectorChange()
{
    // A selector without a selection counts as its first item.
    const bool calibration = PacketType->currentIndex() <= 0;
    SetFracturePoint->setEnabled(calibration);
    Approximation->setEnabled(calibration);

    // A store that cannot be written costs the remembered selection only.
    try {
        TRegistry registry;
        registry.OpenKey(kStraitKey, true);
        for (auto [name, combo] :
             {std::pair{"PacketType", PacketType}, std::pair{"PacketMethod", PacketMethod}})
            if (registry.GetDataType(name) != TRegDataType::rdInteger ||
                registry.ReadInteger(name) != combo->currentIndex())
                registry.WriteInteger(name, combo->currentIndex());
    } catch (const std::exception& error) {
        Log(error.what());
    }

    // The packet takes the mode built from all four selectors.
    if (TStraitPacket* packet = CurrentPacket(false))
        packet->Packet().SetMode(Settings().Selectors.ToMode());
}

// Any output other than 2 is treated as output 1.
void TStraitWork::WeightChange(int output)
{
    TStraitPacket* packet = CurrentPacket(false);
    if (!packet)
        return;
    if (output == 2)
        packet->Packet().SetImpulseWeight2(ParseWeightText(ImpulseWeight2->text().toStdString()));
    else
        packet->Packet().SetImpulseWeight1(ParseWeightText(ImpulseWeight1->text().toStdString()));
}

// Signals are blocked while each control is set, so the loaded values do not set off one handler
// per control; SelectorChange then runs once over the full set.
void TStraitWork::ShowSettings(const WorkbenchSettings& settings)
{
    const PacketSelectors& s = settings.Selectors;
    const std::pair<QComboBox*, int> selectors[] = {{PacketType, s.PacketType},
                                                    {PacketMethod, s.PacketMethod},
                                                    {OutputCheck1, s.OutputCheck1},
                                                    {OutputCheck2, s.OutputCheck2}};
    for (const auto& [combo, index] : selectors) {
        const QSignalBlocker block(combo);
        combo->setCurrentIndex(index);
    }
    for (auto [edit, text] : {std::pair{ImpulseWeight1, &settings.ImpulseWeight1},
                              std::pair{ImpulseWeight2, &settings.ImpulseWeight2}}) {
        const QSignalBlocker block(edit);
        edit->setText(QString::fromStdString(*text));
    }
    SelectorChange();
}

// Without a page host the message is dropped.
void TStraitWork::Log(const std::string& text) const
{
    if (PageHost)
        PageHost->LogMessage(text);
}

// A cancelled dialog gives an empty list, and LoadFiles then does nothing.
void TStraitWork::LoadClick()
{
    if (!CurrentPacket(false))
        return;
    TFileRequest request;
    request.Multiple = true;
    request.Filters = kLoadFilters;
    LoadFiles(ChooseFiles(this, request));
}

void TStraitWork::LoadFiles(const QStringList& files)
{
    if (!CurrentPacket(false))
        return;
    // Once any file has loaded segments this stays true and is passed to each later file.
    bool linesLoaded = false;
    for (const QString& file : files) {
        const std::string path = file.toStdString();
        // Each file has its own try, so a failing file is logged and the remaining files still
        // load.
        try {
            const PacketDocument document = ReadPacketDocument(path);
            // Re-read on every file because choosing a new packet for an earlier file changes the
            // current tab, and later files then go to that packet.
            TStraitPacket* packet = CurrentPacket(true);
            // The question is asked per file: loading two files into an empty packet asks before
            // the second, since the first added points.
            if (packet->Packet().PointCount() > 0) {
                // Closing the question without a choice appends.
                switch (Ask(this, TQuestion{{},
                                            Utf("Выберете действие для новых записей "),
                                            {Utf("Очистить пакет"), Utf("Добавить записи"),
                                             Utf("Создать новый пакет")}})) {
                case lcClear:
                    packet->Packet().SetPoints({});
                    break;
                case lcNewPacket:
                    packet = AddPacketClick();
                    break;
                default:
                    break;
                }
            }
            // The current selectors and weights go in, and the file may overwrite them; only a
            // Strait-kind document puts its settings back on screen.
            WorkbenchSettings settings = Settings();
            if (LoadPacketFile(document, packet->Packet(), linesLoaded, settings))
                linesLoaded = true;
            if (document.Kind() == PacketFileKind::Strait)
                ShowSettings(settings);
            Log(Format("Файл %s загружен", path.c_str()));
        } catch (const std::exception& error) {
            Log(error.what());
        }
    }
}

// Joins the type selector's text, "_", the serial number and the time, e.g. type text + "_" + "" +
// "_yyyy_MM_dd_hh_mm" + ".xml" without a host, giving two underscores in a row.
std::string TStraitWork::ProposedFileName(const QDateTime& now) const
{
    std::string serial;
    if (PageHost) {
        ZT_Helper& model = PageHost->Device();
        // The device model is locked only while the serial number is read.
        TDeviceHelperLocker lock(model);
        serial = std::to_string(static_cast<int32_t>(model.Get(ZT_namespace::ZT_Fields::SerialNumber)));
    }
    return PacketType->currentText().toStdString() + "_" + serial +
           now.toString("_yyyy_MM_dd_hh_mm").toStdString() + ".xml";
}

void TStraitWork::SaveClick()
{
    TStraitPacket* packet = CurrentPacket(false);
    if (!packet)
        return;
    TFileRequest request;
    request.Save = true;
    request.Filters = kSaveFilters;
    request.DefaultSuffix = QStringLiteral("xml");
    request.Proposed = QString::fromStdString(ProposedFileName(QDateTime::currentDateTime()));
    const QString name = ChooseFile(this, request);
    // An empty name means the dialog was cancelled.
    if (name.isEmpty())
        return;
    const std::string path = name.toStdString();
    try {
        SavePacketFile(packet->Packet(), Settings().Selectors, path);
        Log(Format("Файл %s сохранен", path.c_str()));
    } catch (const std::exception& error) {
        Log(error.what());
    }
}

// The options are edited on a copy, so a cancelled dialog leaves the kept options unchanged; the
// offered columns are refreshed on every call.
std::string TStraitWork::AskTextFile(bool exportMode, ImportPacketOptionStruct& kept, StraitColumnSet offered)
{
    if (!EditOptions)
        return {};
    ImportPacketOptionStruct options = kept;
    options.AvailableColumns = offered;
    if (!EditOptions(exportMode, options))
        return {};
    // Options are kept once accepted, even if the file dialog that follows is cancelled.
    kept = options;
    TFileRequest request;
    request.Save = exportMode;
    request.Filters = kTextFilters;
    return ChooseFile(this, request).toStdString();
}

void TStraitWork::ImportClick()
{
    TStraitPacket* packet = CurrentPacket(false);
    if (!packet)
        return;
    const std::string path =
        AskTextFile(false, ImportOptions, ImportOfferedColumns(packet->Packet().GetEditableColumns()));
    if (path.empty())
        return;
    try {
        // The file is read before the question, so a file that fails to read never asks and leaves
        // the packet untouched.
        StraitPointList points = ImportPacketText(path, ImportOptions);
        // Answering no keeps the existing points and appends the imported ones after them; yes
        // replaces them.
        if (packet->Packet().PointCount() > 0 && !AskYesNo(this, Utf("Внимание"), Utf("Очистить пакет ?"))) {
            StraitPointList all = packet->Packet().GetPoints();
            all.insert(all.end(), points.begin(), points.end());
            points = std::move(all);
        }
        packet->Packet().SetPoints(points);
        Log(Format("Файл %s импортирован", path.c_str()));
    } catch (const std::exception& error) {
        Log(error.what());
    }
}

void TStraitWork::ExportClick()
{
    TStraitPacket* packet = CurrentPacket(false);
    if (!packet)
        return;
    const std::string path =
        AskTextFile(true, ExportOptions, ExportOfferedColumns(packet->Packet().GetVisibleColumns()));
    if (path.empty())
        return;
    try {
        // The decimal hook is passed so the export's system-mark option can be tested without the
        // user's locale.
        ExportPacketText(path, packet->Packet().GetPoints(), ExportOptions, SystemDecimal());
        Log(Format("Файл %s экспортирован", path.c_str()));
    } catch (const std::exception& error) {
        Log(error.what());
    }
}

// The section commands get a snapshot of the current settings and the section-selection hook;
// their messages go to the log.
void TStraitWork::BoundariesClick()
{
    if (TStraitPacket* packet = CurrentPacket(false))
        BoundariesCommand(&packet->Packet(), Settings(), SelectSections,
                          [this](const std::string& t) { Log(t); });
}

void TStraitWork::ApproximationClick()
{
    if (TStraitPacket* packet = CurrentPacket(false))
        ApproximationCommand(&packet->Packet(), Settings(), [this](const std::string& t) { Log(t); });
}

// Every packet is passed, the current one included, and the current one is also named separately.
void TStraitWork::GraphicsClick()
{
    TStraitPacket* current = CurrentPacket(false);
    if (!current || !ShowGraph)
        return;
    std::vector<const StraitPacket*> packets;
    for (const TStraitPacket* packet : Packets())
        packets.push_back(&packet->Packet());
    ShowGraph(packets, &current->Packet());
}

void TStraitWork::ProtocolClick()
{
    TStraitPacket* packet = CurrentPacket(false);
    if (!packet || !EditReport)
        return;
    ReportSetupStruct setup;
    // Remembered fields are read first; an identified meter's identity, serial number and Du then
    // overwrite them.
    TReportDlg::ReadRemembered(setup);
    if (PageHost && PageHost->Device().IsIdentified()) {
        ZT_Helper& model = PageHost->Device();
        const ZT_IdentityStruct identity = model.Identity();
        setup.Model = identity.ModelName;
        setup.Modification = identity.Modification;
        setup.Version = identity.Version;
        TDeviceHelperLocker lock(model);
        // The serial number is zero-padded to eight digits.
        setup.SerialNumber = Format("%08u", unsigned(model.Get(ZT_namespace::ZT_Fields::SerialNumber)));
        setup.Du = Format("%u", unsigned(model.Get(ZT_namespace::ZT_Fields::Du)));
    }
    // The coefficients go into the protocol only as a before-and-after pair.
    if (KoefBefore && KoefAfter) {
        setup.KoefBefore = KoefBefore;
        setup.KoefAfter = KoefAfter;
    }
    const QDateTime now = QDateTime::currentDateTime();
    setup.DateTime = now.toString("dd.MM.yyyy hh:mm").toStdString();
    bool allPackets = false;
    if (!EditReport(setup, allPackets))
        return;
    // The current packet is always first; with all packets chosen, the others follow in tab order,
    // and only those with points.
    std::vector<const StraitPacket*> packets{&packet->Packet()};
    if (allPackets)
        for (const TStraitPacket* other : Packets())
            if (other != packet && other->Packet().PointCount() > 0)
                packets.push_back(&other->Packet());
    // A store that cannot be written costs the remembered fields only.
    try {
        TReportDlg::WriteRemembered(setup);
    } catch (const std::exception& error) {
        Log(error.what());
    }
    std::string proposed = ProposedFileName(now);
    // ProposedFileName always ends in ".xml", so its last four characters are replaced by ".pdf".
    proposed.replace(proposed.size() - 4, 4, ".pdf");
    TFileRequest request;
    request.Save = true;
    request.Filters = {Utf("Документ PDF (*.pdf)"), Utf("Все файлы (*)")};
    request.DefaultSuffix = QStringLiteral("pdf");
    request.Proposed = QString::fromStdString(proposed);
    const QString name = ChooseFile(this, request);
    if (name.isEmpty())
        return;
    const std::string path = name.toStdString();
    try {
        // The PDF is built from the setup and packet list, then written to the chosen path in one
        // step through WriteFileAtomically.
        WriteFileAtomically(path, ReportPdf(BuildReport(setup, packets)));
        Log(Format("Протокол %s сохранен", path.c_str()));
    } catch (const std::exception& error) {
        Log(error.what());
    }
}

namespace {

// Returns an empty list without a page host; otherwise one line per coefficient section, holding
// its A, its B and its Stop as a double, read under the device lock.
LineList DirectCoefficients()
{
    LineList lines;
    if (!PageHost)
        return lines;
    ZT_Helper& model = PageHost->Device();
    TDeviceHelperLocker lock(model);
    for (const ZT_Pages::TKoefSectionStruct& s : ZT_Pages::GetKoefSections(model, false))
        lines.push_back({s.A, s.B, double(s.Stop)});
    return lines;
}

} // namespace

void TStraitWork::CoefficientsMoved()
{
    // A new snapshot of the coefficients before writing drops any earlier after-snapshot, so an
    // old pair never reaches the protocol.
    KoefBefore = DirectCoefficients();
    KoefAfter.reset();
}

void TStraitWork::CoefficientsWritten()
{
    // Records the written coefficients only when a before-snapshot exists, so each after-snapshot
    // follows a move.
    if (KoefBefore)
        KoefAfter = DirectCoefficients();
}
