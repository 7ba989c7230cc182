#pragma once
// TStraitPacket: the frame of one workbench tab. It owns one packet and
// shows its points in a table, one row per point and one column per
// visible catalogue column. The table keeps no data of its own: its model
// asks the packet for each cell's text when the cell is drawn, so a packet
// of any length costs a recompute of its points and a paint of the visible
// rows. An edited cell goes back into the packet, which recomputes the row.

#include "calibration/straitpacket.h"

#include <QAbstractTableModel>
#include <QWidget>

#include <string>
#include <vector>

class QTableView;

// The points of a packet as a table model: check box cells for catalogue
// columns 0 and 1, editable cells for the packet's editable columns.
class TStraitPacketModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TStraitPacketModel(StraitNamespace::StraitPacket& packet, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The catalogue column of a table column.
    int CatalogueColumn(int column) const { return Columns.at(static_cast<size_t>(column)); }
    // The table columns follow the packet's visible columns.
    void RebuildColumns();
    // Every row again (after a refresh of the packet).
    void Reset();
    // One row again (after an edit).
    void RowChanged(size_t row);

private:
    StraitNamespace::StraitPacket& Packet;
    std::vector<int> Columns;
    // The rows the view knows of; follows the packet on each notification.
    int Rows = 0;
};

class TStraitPacket : public QWidget {
    Q_OBJECT
public:
    explicit TStraitPacket(QWidget* parent = nullptr);

    StraitNamespace::StraitPacket& Packet() { return Packet_; }
    const StraitNamespace::StraitPacket& Packet() const { return Packet_; }
    QTableView* Table() const { return Table_; }
    TStraitPacketModel* Model() const { return Model_; }
    // The row of the current cell; -1 when there is none.
    int CurrentRow() const;

    // The context menu's commands.
    // "Добавить точку": an all-zero point (it takes the last point's
    // temperature).
    void AddPointClick();
    // "Удалить точку" and the Delete key: asks, then removes the current
    // row's point.
    void DeletePointClick();
    // "Очистить пакет": asks, then removes every point; the packet counts as
    // saved afterwards.
    void ClearClick();

signals:
    // The packet's name, for the caption of the tab that holds the frame.
    void NameChanged(const QString& name);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    StraitNamespace::StraitPacket Packet_;
    TStraitPacketModel* Model_;
    QTableView* Table_;
};
