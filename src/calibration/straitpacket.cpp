/*
 * Holds a packet's data and keeps its derived values current. Each setter stores its input and
 * calls Refresh, which recomputes every point with ComputePoint, marks the packet modified and
 * raises OnRefresh; EditPoint alone recomputes only its own row. Room checks run before any
 * change, so a refused call leaves the packet as it was.
 */
#include "calibration/straitpacket.h"

#include "util/sysutil.h"

namespace StraitNamespace {

std::string PacketRoomProblem(size_t held, size_t adding)
{
    // adding is checked first so the subtraction cannot wrap, where held + adding could overflow.
    // Example: held 49999 takes one more point but refuses two.
    if (adding <= kMaxPacketPoints && held <= kMaxPacketPoints - adding)
        return {};
    return Format("В пакете может быть не более %zu точек: в пакете %zu, добавляется %zu", kMaxPacketPoints,
                  held, adding);
}

namespace {

void CheckRoom(size_t held, size_t adding)
{
    if (std::string problem = PacketRoomProblem(held, adding); !problem.empty())
        throw Exception(problem);
}

} // namespace

void StraitPacket::SetName(const std::string& name)
{
    Name = name;
    if (OnNameChange)
        OnNameChange(Name);
}

void StraitPacket::SetMode(const PacketMode& mode)
{
    Mode = mode;
    Visible = VisibleColumns(mode);
    Editable = EditableColumns(mode);
    // OnColumns comes before Refresh so the view has its new columns before the rows are redrawn.
    if (OnColumns)
        OnColumns();
    Refresh();
}

void StraitPacket::SetImpulseWeight1(double weight)
{
    ImpulseWeight1 = weight;
    Refresh();
}

void StraitPacket::SetImpulseWeight2(double weight)
{
    ImpulseWeight2 = weight;
    Refresh();
}

void StraitPacket::Refresh()
{
    for (StraitPoint& p : Points)
        ComputePoint(p, Mode, Lines, ImpulseWeight1, ImpulseWeight2);
    Modified = true;
    if (OnRefresh)
        OnRefresh();
}

void StraitPacket::SetPoints(const StraitPointList& points)
{
    CheckRoom(0, points.size());
    Points = points;
    Refresh();
}

void StraitPacket::SetLines(const LineList& lines)
{
    Lines = lines;
    Refresh();
}

void StraitPacket::AddPoint(StraitPoint point)
{
    CheckRoom(Points.size(), 1);
    // Zero marks a missing temperature, and the first point has none to take.
    if (point.tet == 0 && !Points.empty())
        point.tet = Points.back().tet;
    Points.push_back(point);
    Refresh();
}

void StraitPacket::AddPoints(const StraitPointList& points)
{
    CheckRoom(Points.size(), points.size());
    Points.insert(Points.end(), points.begin(), points.end());
    Refresh();
}

bool StraitPacket::DeletePoint(size_t row)
{
    if (row >= Points.size())
        return false;
    Points.erase(Points.begin() + static_cast<std::ptrdiff_t>(row));
    Refresh();
    return true;
}

bool StraitPacket::EditPoint(size_t row, const std::function<std::string(int column)>& cellText)
{
    if (row >= Points.size())
        return false;
    StraitPoint& p = Points[row];
    for (int c = 0; c < StraitColumnCount; ++c)
        if (HasColumn(Visible, c) && HasColumn(Editable, c))
            SetFieldFromText(p, c, cellText(c));
    // Only this row is recomputed and only it is reported, not the whole table.
    ComputePoint(p, Mode, Lines, ImpulseWeight1, ImpulseWeight2);
    Modified = true;
    if (OnRowChange)
        OnRowChange(row);
    return true;
}

void StraitPacket::Clear()
{
    Points.clear();
    Refresh();
    // Refresh sets the flag, so it has to be cleared after it.
    Modified = false;
}

} // namespace StraitNamespace
