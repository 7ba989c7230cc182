#pragma once
// TExportOption: the options of a text import or export of test points —
// the columns of the file in their order, the column separator, the
// decimal mark of exported numbers and the header line. The dialog edits a
// copy of the option record; the caller takes it back after OK.

#include "calibration/straittext.h"

#include <QDialog>

#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

class TExportOption : public QDialog {
    Q_OBJECT
public:
    explicit TExportOption(QWidget* parent = nullptr);

    // Export mode shows the decimal mark selector; import mode hides it,
    // since imported numbers take either mark.
    void SetExportMode(bool exportMode);
    bool ExportMode() const { return ExportMode_; }
    // Takes the record and shows it: the chosen columns on the left, the
    // offered ones not chosen on the right.
    void SetOptions(const StraitNamespace::ImportPacketOptionStruct& options);
    // The record with the selectors and the header box as they stand.
    StraitNamespace::ImportPacketOptionStruct Options() const;

    // Shows the dialog modally; on OK `options` takes the result and the
    // answer is true. The caller fills `AvailableColumns` before.
    static bool Execute(QWidget* parent, bool exportMode, StraitNamespace::ImportPacketOptionStruct& options);

    // The column lists as the list boxes show them.
    const std::vector<StraitNamespace::StraitColumn>& FileColumns() const { return Options_.FileColumns; }
    const std::vector<StraitNamespace::StraitColumn>& AvailableList() const { return Available; }

    // Handlers of "<", ">", "Вверх" and "Вниз".
    void Avail2FileClick();
    void File2AvailClick();
    void UpClick();
    void DownClick();

private:
    // Rebuilds both list boxes; the selections are given as rows.
    void ShowLists(int fileRow, int availRow);
    void Move(int delta);

    StraitNamespace::ImportPacketOptionStruct Options_;
    std::vector<StraitNamespace::StraitColumn> Available;
    bool ExportMode_ = true;

    QComboBox* cbSeparator;
    QComboBox* cbDecimalSeparator;
    QLabel* DecimalLabel;
    QCheckBox* HeaderCheckBox;
    QListWidget* ColumnFile;
    QListWidget* ColumnAvailable;
};
