/*
 * Shows a StraitPacket as a Qt table and turns view actions back into packet calls.
 * TStraitPacketModel reads the packet directly and keeps only two things: Columns, the visible
 * catalogue columns in order, and Rows, the row count last told to the view. TStraitPacket owns
 * the packet and the model and wires the packet's callbacks to the model. An edited cell goes
 * through setData, EditPoint, OnRowChange and RowChanged. A command reaches the packet, whose
 * Refresh ends in Reset. A mode change calls OnColumns, which rebuilds and sizes the columns.
 */
#include "calibration/straitpacketframe.h"

#include "controls/goodtable.h"
#include "controls/questions.h"

#include <QAction>
#include <QColor>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTableView>
#include <QVBoxLayout>

using namespace StraitNamespace;

TStraitPacketModel::TStraitPacketModel(StraitPacket& packet, QObject* parent)
    : QAbstractTableModel(parent), Packet(packet)
{
}

int TStraitPacketModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : Rows;
}

int TStraitPacketModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(Columns.size());
}

QVariant TStraitPacketModel::data(const QModelIndex& index, int role) const
{
    // Rows can briefly differ from the packet's count, so a row the packet no longer has gives
    // nothing.
    if (!index.isValid() || static_cast<size_t>(index.row()) >= Packet.PointCount())
        return {};
    // View columns are mapped to catalogue columns, since hidden columns leave gaps.
    const int column = CatalogueColumn(index.column());
    const size_t row = static_cast<size_t>(index.row());
    // Computed cells are grey, typed ones white.
    if (role == Qt::BackgroundRole)
        return HasColumn(Packet.GetEditableColumns(), column) ? QVariant() : QVariant(QColor(236, 236, 236));
    if (IsCheckBoxColumn(column)) {
        if (role == Qt::CheckStateRole)
            return Packet.CellText(row, column).empty() ? Qt::Unchecked : Qt::Checked;
        return {};
    }
    // The tool tip shows a text the column cuts with "…" whole.
    if (role == Qt::DisplayRole || role == Qt::EditRole || role == Qt::ToolTipRole)
        return QString::fromStdString(Packet.CellText(row, column));
    return {};
}

bool TStraitPacketModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid())
        return false;
    const int edited = CatalogueColumn(index.column());
    std::string text;
    if (IsCheckBoxColumn(edited)) {
        if (role != Qt::CheckStateRole)
            return false;
        // An unchecked box gives an empty text, the form EditPoint reads as unchecked.
        if (value.toInt() == Qt::Checked)
            text.push_back('1');
    } else {
        if (role != Qt::EditRole)
            return false;
        text = value.toString().toStdString();
    }
    const size_t row = static_cast<size_t>(index.row());
    if (row >= Packet.PointCount())
        return false;
    // The other cells of the row give their stored values, not their
    // rounded texts, so that an edit changes only the field typed into.
    const StraitPoint point = Packet.Point(row);
    return Packet.EditPoint(row, [&](int column) { return column == edited ? text : FieldText(point, column); });
}

Qt::ItemFlags TStraitPacketModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    const int column = CatalogueColumn(index.column());
    if (HasColumn(Packet.GetEditableColumns(), column))
        f |= IsCheckBoxColumn(column) ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
    return f;
}

QVariant TStraitPacketModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    if (section < 0 || section >= columnCount())
        return {};
    return QString::fromUtf8(ColumnCaption(CatalogueColumn(section)));
}

void TStraitPacketModel::RebuildColumns()
{
    // A full reset is needed because the column count changes, and Rows is brought up to date
    // inside it.
    beginResetModel();
    Columns.clear();
    for (int c = 0; c < StraitColumnCount; ++c)
        if (HasColumn(Packet.GetVisibleColumns(), c))
            Columns.push_back(c);
    Rows = static_cast<int>(Packet.PointCount());
    endResetModel();
}

void TStraitPacketModel::Reset()
{
    const int rows = static_cast<int>(Packet.PointCount());
    // Shrinking resets the whole model, since the view is not told which rows went.
    if (rows < Rows) {
        beginResetModel();
        Rows = rows;
        endResetModel();
        return;
    }
    // Appended rows keep the view's current cell and scroll position.
    if (rows > Rows) {
        // Example: with Rows at 3 and a packet of 5 points, rows 3 and 4 are inserted.
        beginInsertRows({}, Rows, rows - 1);
        Rows = rows;
        endInsertRows();
    }
    // Every remaining cell is reported changed because Refresh recomputes all points.
    if (rows > 0 && !Columns.empty())
        emit dataChanged(index(0, 0), index(rows - 1, columnCount() - 1));
}

void TStraitPacketModel::RowChanged(size_t row)
{
    const int r = static_cast<int>(row);
    // A row the view does not yet know is ignored.
    if (r < Rows && !Columns.empty())
        emit dataChanged(index(r, 0), index(r, columnCount() - 1));
}

TStraitPacket::TStraitPacket(QWidget* parent) : QWidget(parent)
{
    setObjectName("StraitPacket");

    Model_ = new TStraitPacketModel(Packet_, this);
    Table_ = new QTableView(this);
    Table_->setObjectName("StraitTable");
    Table_->setModel(Model_);
    Table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    Table_->verticalHeader()->setDefaultSectionSize(20);
    Table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    Table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed);
    // The filter sees Delete before the table does; see eventFilter.
    Table_->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Table_);

    struct Command {
        const char* caption;
        void (TStraitPacket::*handler)();
    };
    const Command commands[] = {{"Добавить точку", &TStraitPacket::AddPointClick},
                                {"Удалить точку", &TStraitPacket::DeletePointClick},
                                {"Очистить пакет", &TStraitPacket::ClearClick}};
    Table_->setContextMenuPolicy(Qt::ActionsContextMenu);
    for (const Command& c : commands) {
        auto* action = new QAction(QString::fromUtf8(c.caption), Table_);
        // Each action calls its handler through the member pointer captured by value.
        connect(action, &QAction::triggered, this, [this, h = c.handler] { (this->*h)(); });
        Table_->addAction(action);
    }

    Packet_.OnColumns = [this] {
        Model_->RebuildColumns();
        // Widths are set after the rebuild, since the reset makes new columns.
        for (int j = 0; j < Model_->columnCount(); ++j)
            Table_->setColumnWidth(j,
                                   ScaledColumnWidth(Table_->fontMetrics(), ColumnWidth(Model_->CatalogueColumn(j))));
    };
    Packet_.OnRefresh = [this] { Model_->Reset(); };
    Packet_.OnRowChange = [this](size_t row) { Model_->RowChanged(row); };
    Packet_.OnNameChange = [this](const std::string& name) { emit NameChanged(QString::fromStdString(name)); };
}

int TStraitPacket::CurrentRow() const
{
    const QModelIndex current = Table_->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void TStraitPacket::AddPointClick()
{
    // An empty point, which AddPoint gives the previous point's temperature.
    Packet_.AddPoint(StraitPoint{});
}

void TStraitPacket::DeletePointClick()
{
    if (!AskYesNo(this, QString::fromUtf8("Внимание"), QString::fromUtf8("Удалить точку ?")))
        return;
    // The current row is read after the question, and with no current cell nothing is deleted.
    const int row = CurrentRow();
    if (row >= 0)
        Packet_.DeletePoint(static_cast<size_t>(row));
}

void TStraitPacket::ClearClick()
{
    if (AskYesNo(this, QString::fromUtf8("Внимание"), QString::fromUtf8("Очистить пакет ?")))
        Packet_.Clear();
}

bool TStraitPacket::eventFilter(QObject* watched, QEvent* event)
{
    // Only Delete alone or from the keypad counts; presses with other modifiers pass on.
    if (watched == Table_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete &&
        (static_cast<QKeyEvent*>(event)->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        DeletePointClick();
        // Consuming the key keeps it from the table, where any key press would start an edit.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
