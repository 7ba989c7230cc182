#pragma once
// TStraitWork: the page "Проливка", the calibration workbench. Each open
// packet is one tab holding a packet table (TStraitPacket), which owns the
// packet's data; the page owns the list of tabs, the packet settings
// selectors, the impulse weight fields and the import and export options,
// and carries the file and packet commands. Its messages go to the
// exchange log. The selectors "Пакет" and "Метод" are remembered in the
// registry.
//
// Questions and file dialogs go through the program's one way of asking
// (controls/questions.h, controls/filedialogs.h); the other modal steps
// (the packet name, the options of a text import or export, the section
// selection and the error graph) are hooks whose defaults show the
// windows, so that program code and tests can drive the commands without
// them.

#include "calibration/straitcommands.h"
#include "calibration/straitpacketframe.h"
#include "calibration/straitreport.h"
#include "calibration/straittext.h"
#include "pages/pageframe.h"

#include <QDateTime>
#include <QString>

#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;

// The registry key of the workbench's selectors.
extern const char* const kStraitKey;

class TStraitWork : public TDevicePageFrame {
    Q_OBJECT
public:
    explicit TStraitWork(QWidget* parent = nullptr);

    void InitPage() override;

    // Reads the selectors from the registry and opens the first packet.
    void InitWorkbench();
    // The packet on the active tab; without one, null, or the error
    // "Отсутствует выбранный пакет" when the caller requires one.
    TStraitPacket* CurrentPacket(bool required) const;
    // The packets in tab order.
    std::vector<TStraitPacket*> Packets() const;
    // Appends the point to the current packet (none: nothing happens).
    void AddPoint(const StraitNamespace::StraitPoint& point);
    // Activates the tab of the first packet in tab order with unsaved
    // changes and answers true; false when every packet is saved or holds
    // neither points nor segments.
    bool HasUnsavedPacket();
    // The weight fields, as the output page's weights change.
    void SetImpulseWeight1(const QString& text);
    void SetImpulseWeight2(const QString& text);

    // The selectors' indices (-1 for no selection) and the weight texts.
    StraitNamespace::WorkbenchSettings Settings() const;

    // The tab commands.
    // "Добавить пакет": a new packet named "Пакет n" (the smallest free n),
    // made current and given the selectors' mode.
    TStraitPacket* AddPacketClick();
    void RenamePacketClick();
    // Removes the current packet; the last one is replaced by a new one.
    void DeletePacketClick();
    void ClearPacketClick();

    // The commands of the buttons.
    void LoadClick();
    // Loads packet files into the current packet in the given order, as
    // "Загрузить" does with the files chosen.
    void LoadFiles(const QStringList& files);
    void SaveClick();
    void ImportClick();
    void ExportClick();
    void BoundariesClick();
    void ApproximationClick();
    void GraphicsClick();
    // "Протокол…": the protocol's fields (the meter's from the
    // identification when a meter is identified), then the PDF file of the
    // protocol of the current packet, or of every packet with points (the
    // current one first, whose mode counts).
    void ProtocolClick();

    // The file name "Сохранить" proposes at `now`: the packet type, the
    // meter's serial number (empty without a workspace) and the time.
    std::string ProposedFileName(const QDateTime& now) const;

    // The packet name dialog; false when cancelled.
    std::function<bool(QString& name)> EditName;
    // The options of a text import (`exportMode` false) or export; false
    // unless accepted.
    std::function<bool(bool exportMode, StraitNamespace::ImportPacketOptionStruct& options)> EditOptions;
    // The decimal separator of the user's locale, for the export's
    // "Системный" decimal mark.
    std::function<char()> SystemDecimal = StraitNamespace::SystemDecimalSeparator;
    // The section selection step of "Границы".
    StraitNamespace::SectionSelect SelectSections;
    // The error graph window over the packets in tab order and the current
    // one.
    std::function<void(const std::vector<const StraitNamespace::StraitPacket*>& packets,
                       const StraitNamespace::StraitPacket* current)>
        ShowGraph;

    // The meter's direct coefficients for the protocol: `CoefficientsMoved`
    // keeps them as the device model holds them when the packet's segments
    // go to the calibration page, `CoefficientsWritten` keeps them again
    // once that page has written them; the protocol shows both then.
    void CoefficientsMoved();
    void CoefficientsWritten();

    // The protocol's fields and whether it covers every packet with points;
    // false when cancelled.
    std::function<bool(StraitNamespace::ReportSetupStruct& setup, bool& allPackets)> EditReport;

    QTabWidget* PageControl() const { return StraitPageControl; }
    QComboBox* PacketTypeBox() const { return PacketType; }
    QComboBox* PacketMethodBox() const { return PacketMethod; }
    QComboBox* OutputCheckBox(int output) const { return output == 2 ? OutputCheck2 : OutputCheck1; }
    QLineEdit* WeightEdit(int output) const { return output == 2 ? ImpulseWeight2 : ImpulseWeight1; }
    QPushButton* AddPointButton() const { return AddPointButton_; }
    QPushButton* CoefficientsButton() const { return CalibrKoeff; }
    QPushButton* BoundariesButton() const { return SetFracturePoint; }
    QPushButton* ApproximationButton() const { return Approximation; }

    // The text import and export options kept between uses.
    StraitNamespace::ImportPacketOptionStruct ImportOptions;
    StraitNamespace::ImportPacketOptionStruct ExportOptions;

private:
    // A change of any selector: enables the section commands, stores the
    // selectors in the registry and gives the current packet their mode.
    void SelectorChange();
    void WeightChange(int output);
    // Shows the settings a packet file brought, as a selector change.
    void ShowSettings(const StraitNamespace::WorkbenchSettings& settings);
    // The options dialog over `kept` with the columns `offered`, then the
    // text file of the import or export; the options are kept once
    // accepted. Empty when either is cancelled.
    std::string AskTextFile(bool exportMode, StraitNamespace::ImportPacketOptionStruct& kept,
                            StraitNamespace::StraitColumnSet offered);
    void Log(const std::string& text) const;

    QPushButton *LoadPacket, *SavePacket, *ImportPacket, *ExportPacket;
    QComboBox *PacketType, *PacketMethod, *OutputCheck1, *OutputCheck2;
    QLineEdit *ImpulseWeight1, *ImpulseWeight2;
    QPushButton *AddPointButton_, *CalibrKoeff, *SetFracturePoint, *Approximation, *Graphics, *Protocol;
    QTabWidget* StraitPageControl;
    std::optional<StraitNamespace::LineList> KoefBefore, KoefAfter;
};
