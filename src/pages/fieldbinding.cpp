/*
 * Connects page controls to typed registers of the ZT_Helper model. TScalarField reads any scalar
 * field as a double, and writes a double back into the field's type with truncation and clamping.
 * Each binding implements Refresh (model to control) and Store (control to model). The number
 * binding also implements Check, and its text passes through Typed, then Stored (times Scale,
 * rounded on the typed decimal digits), then the range test, and finally TScalarField::Set.
 * FormatValue and IntegerFormat read the same printf conversion letter, so the shown text and the
 * parsing agree on whether a value is whole.
 */
#include "pages/fieldbinding.h"

#include "controls/custombitedit.h"
#include "pages/pageframe.h"
#include "util/sysutil.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimeEdit>

#include <cmath>
#include <limits>

bool WidgetHasFocus(const QWidget* widget)
{
    // focusWidget is null when the application has no focus; the test then rests on the widget's
    // own hasFocus.
    const QWidget* focus = QApplication::focusWidget();
    return widget->hasFocus() || (focus && widget->isAncestorOf(focus));
}

// Widens an integer conversion to 64 bits before formatting. For example, "%08d" with 12.7 becomes
// pattern "%08lld" and the value 12, giving "00000012". "%04X" with 255 gives "00FF". Only the
// last '%' is parsed, and text before it is kept as it is.
std::string FormatValue(std::string_view format, double value)
{
    // The conversion is the first letter after the last '%'.
    const size_t percent = format.rfind('%');
    // With no '%', `at` starts past the end, so the value is shown with "%g".
    size_t at = percent == std::string_view::npos ? format.size() : percent + 1;
    while (at < format.size() &&
           std::string_view("0123456789.-+ #'").find(format[at]) != std::string_view::npos)
        ++at;
    // A format that ends in flags or width (for example "%5") has no conversion letter, so it
    // falls back to "%g".
    if (at >= format.size())
        return Format("%g", value);
    const char conversion = format[at];
    std::string pattern(format.substr(0, at));
    const std::string rest(format.substr(at + 1));
    if (std::string_view("diuxXo").find(conversion) != std::string_view::npos) {
        pattern += "ll";
        pattern += conversion;
        pattern += rest;
        // NaN or infinity cannot be cast to an integer, so an integer conversion shows 0 for them.
        if (!std::isfinite(value))
            value = 0;
        const bool isSigned = conversion == 'd' || conversion == 'i';
        if (isSigned)
            return Format(pattern.c_str(), static_cast<long long>(value));
        // The cast goes through long long, so a negative value wraps modulo 2^64 instead of being
        // cast straight from double to unsigned. For example, -1 under "%X" prints all F digits.
        return Format(pattern.c_str(), static_cast<unsigned long long>(static_cast<long long>(value)));
    }
    // Any other letter (such as 's' or 'c') is not given a double; "%g" is used instead.
    if (std::string_view("fFeEgGaA").find(conversion) == std::string_view::npos)
        return Format("%g", value);
    pattern += conversion;
    pattern += rest;
    return Format(pattern.c_str(), value);
}

namespace ZT_Binding {

namespace {

// The values a field of the type can hold.
void TypeRange(TFieldType type, double& low, double& high)
{
    // Float32 and any type not listed fall to the default, which spans ±float max.
    switch (type) {
    case TFieldType::UInt16:
        low = 0, high = 65535;
        return;
    case TFieldType::Int16:
        low = -32768, high = 32767;
        return;
    case TFieldType::UInt32:
        low = 0, high = 4294967295.0;
        return;
    case TFieldType::Int32:
        low = -2147483648.0, high = 2147483647.0;
        return;
    case TFieldType::Int8Low:
        low = -128, high = 127;
        return;
    default:
        low = -std::numeric_limits<float>::max(), high = std::numeric_limits<float>::max();
        return;
    }
}

// A format declared in the field's meta wins. Otherwise Float32 gets "%g", the unsigned types get
// "%u", and Int16, Int32 and Int8Low get "%d".
std::string DefaultFormat(const TScalarField& field)
{
    if (!field.Meta.Format.empty())
        return std::string(field.Meta.Format);
    switch (field.Type) {
    case TFieldType::Float32:
        return "%g";
    case TFieldType::UInt16:
    case TFieldType::UInt32:
        return "%u";
    default:
        return "%d";
    }
}

// True when the format's conversion (the letter after its last '%') is an
// integer one.
bool IntegerFormat(std::string_view format)
{
    const size_t percent = format.rfind('%');
    // With no '%', the value is formatted as "%g" by FormatValue, so it is not an integer format.
    if (percent == std::string_view::npos)
        return false;
    size_t at = percent + 1;
    while (at < format.size() &&
           std::string_view("0123456789.-+ #'").find(format[at]) != std::string_view::npos)
        ++at;
    return at < format.size() && std::string_view("diuxXo").find(format[at]) != std::string_view::npos;
}

QString Qs(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

double TScalarField::Get(const ZT_Helper& d) const
{
    switch (Type) {
    case TFieldType::UInt16:
        return d.Get(TField<uint16_t>{Register});
    case TFieldType::Int16:
        return d.Get(TField<int16_t>{Register});
    case TFieldType::UInt32:
        return d.Get(TField<uint32_t>{Register});
    case TFieldType::Int32:
        return d.Get(TField<int32_t>{Register});
    case TFieldType::Float32:
        return d.Get(TField<float>{Register});
    case TFieldType::Int8Low:
        return d.Get(TInt8LowField{Register});
    default:
        // A type outside the listed cases is read as the raw register word.
        return d.Word(Register);
    }
}

void TScalarField::Set(ZT_Helper& d, double value) const
{
    double low = 0, high = 0;
    TypeRange(Type, low, high);
    // Integer types cannot hold NaN or infinity, so those store 0. A Float32 field gets the value
    // as it is.
    if (!std::isfinite(value) && Type != TFieldType::Float32)
        value = 0;
    if (Type != TFieldType::Float32)
        value = std::clamp(std::trunc(value), low, high);
    switch (Type) {
    case TFieldType::UInt16:
        d.Set(TField<uint16_t>{Register}, static_cast<uint16_t>(value));
        break;
    case TFieldType::Int16:
        d.Set(TField<int16_t>{Register}, static_cast<int16_t>(value));
        break;
    case TFieldType::UInt32:
        d.Set(TField<uint32_t>{Register}, static_cast<uint32_t>(value));
        break;
    case TFieldType::Int32:
        d.Set(TField<int32_t>{Register}, static_cast<int32_t>(value));
        break;
    case TFieldType::Float32:
        d.Set(TField<float>{Register}, static_cast<float>(value));
        break;
    case TFieldType::Int8Low:
        d.Set(TInt8LowField{Register}, static_cast<int>(value));
        break;
    default:
        d.SetWord(Register, static_cast<uint16_t>(value));
        break;
    }
}

TNumberBinding::TNumberBinding(QLineEdit* edit, TScalarField field, std::string_view format, bool readOnly,
                               std::string refusal)
    : TFieldBinding(edit, readOnly), Edit(edit), Field(field),
      Fmt(format.empty() ? DefaultFormat(field) : std::string(format)), Refusal(std::move(refusal))
{
    // The default refusal names the field by its caption, or by its name when the caption is
    // empty.
    if (Refusal.empty())
        Refusal = "Не корректное значение " +
                  std::string(Field.Meta.Caption.empty() ? Field.Meta.Name : Field.Meta.Caption);
}

// Delegates with a null line edit, then makes the combo the control. A non-null Combo selects the
// combo path in Text and Refresh. A combo binding is never read-only.
TNumberBinding::TNumberBinding(QComboBox* combo, TScalarField field, std::string_view format,
                               std::string refusal)
    : TNumberBinding(static_cast<QLineEdit*>(nullptr), field, format, false, std::move(refusal))
{
    Control = combo;
    Combo = combo;
}

std::string TNumberBinding::Text() const
{
    // Trimming keeps surrounding spaces from making the text fail to parse.
    return (Combo ? Combo->currentText() : Edit->text()).trimmed().toStdString();
}

bool TNumberBinding::TypedWhole() const
{
    // For example, UInt16 at Scale 1 is typed whole, and so is a Float32 shown with "%04X". A
    // scaled UInt16 keeps its default "%u" and is therefore typed whole too. It needs a real
    // conversion such as "%.4f" to be typed as a decimal.
    return (!Field.IsReal() && Scale == 1) || IntegerFormat(Fmt);
}

void TNumberBinding::Refresh(const ZT_Helper& device)
{
    // Shows the stored value divided by Scale. For example, 15000 at Scale 10000 with "%.4f" shows
    // "1.5000".
    const QString text = Qs(FormatValue(Fmt, Field.Get(device) / Scale));
    if (Combo) {
        // Clearing the index first leaves no list entry selected, even when the text matches one.
        Combo->setCurrentIndex(-1);
        Combo->setEditText(text);
    } else {
        Edit->setText(text);
    }
}

double TNumberBinding::Value() const
{
    double value = 0;
    // Text that fails to parse yields 0, the same as empty text.
    return Typed(value) ? value : 0.0;
}

int TNumberBinding::ScaleDigits() const
{
    int digits = 0;
    double scale = 1;
    // Stops after 9 steps. For example, Scale 10000 gives 4 digits and Scale 1 gives 0. Scale 2.5,
    // 0.1 or anything above 1e9 gives -1.
    while (scale < Scale && digits < 9)
        scale *= 10, ++digits;
    return scale == Scale ? digits : -1;
}

bool TNumberBinding::Typed(double& value) const
{
    const std::string text = Text();
    value = 0;
    // Empty text counts as a valid 0.
    if (text.empty())
        return true;
    int64_t whole = 0;
    if (TypedWhole()) {
        if (!TryStrToInt(text, whole))
            return false;
        value = double(whole);
        return true;
    }
    return TryStrToReal(text, value);
}

bool TNumberBinding::Stored(double& value, bool rounded) const
{
    if (!Typed(value))
        return false;
    value *= Scale;
    if (!rounded)
        return true;
    // A scaled integer is rounded on the typed decimal digits, never
    // through the binary real ("0.00015" MPa is 2, not 1).
    const int digits = ScaleDigits();
    // Only a scaled integer field typed as a decimal, with a power-of-ten Scale and non-empty
    // text, is re-read from its digits. In every other case the result is the plain product, and
    // Store rounds it.
    if (Scale != 1 && !Field.IsReal() && !TypedWhole() && digits >= 0 && !Text().empty()) {
        int64_t scaled = 0;
        if (!TryScaledDecimal(Text(), digits, scaled))
            return false;
        value = double(scaled);
    }
    return true;
}

std::string TNumberBinding::Check() const
{
    if (ReadOnly)
        return {};
    // Integers are read whole, so that one beyond 32 bits cannot wrap
    // into a value in range; text that is not a number is refused.
    // The typed value is checked before it is rounded; its decimal form
    // must read as well.
    double value = 0, rounded = 0;
    // The unrounded call yields the value that is range-checked. The rounded call refuses text
    // that the decimal reader rejects. For example, UInt16 at Scale 10000 with 6.5536 typed gives
    // 65536, which exceeds 65535 and is refused.
    if (!Stored(value, false) || !Stored(rounded, true) || !std::isfinite(value))
        return Refusal;
    double low = 0, high = 0;
    TypeRange(Field.Type, low, high);
    // A declared range narrows the type's range and never widens it.
    if (Field.Meta.HasRange())
        low = std::max(low, Field.Meta.Min), high = std::min(high, Field.Meta.Max);
    return value < low || value > high ? Refusal : std::string();
}

void TNumberBinding::Store(ZT_Helper& device) const
{
    if (ReadOnly)
        return;
    double value = 0;
    // Unparsable text stores nothing; Check is what reports it.
    if (!Stored(value, true))
        return;
    // Rounds half up for scaled integers: 2.5 gives 3 and -2.5 gives -2. Set then truncates and
    // clamps.
    Field.Set(device, Scale != 1 && !Field.IsReal() ? std::floor(value + 0.5) : value);
}

TSpinBinding::TSpinBinding(QSpinBox* spin, TScalarField field)
    : TFieldBinding(spin, false), Spin(spin), Field(field)
{
    double low = 0, high = 0;
    TypeRange(Field.Type, low, high);
    if (Field.Meta.HasRange())
        low = std::max(low, Field.Meta.Min), high = std::min(high, Field.Meta.Max);
    // QSpinBox holds an int, so wider limits are cut to the int range. UInt32's 4294967295 becomes
    // INT_MAX.
    Spin->setRange(static_cast<int>(std::max(low, double(std::numeric_limits<int>::min()))),
                   static_cast<int>(std::min(high, double(std::numeric_limits<int>::max()))));
}

void TSpinBinding::Refresh(const ZT_Helper& device)
{
    Spin->setValue(static_cast<int>(Field.Get(device)));
}

void TSpinBinding::Store(ZT_Helper& device) const
{
    // Set clamps the spin box's int to the field's type.
    Field.Set(device, Spin->value());
}

TListBinding::TListBinding(QComboBox* combo, TIndexField field, bool readOnly)
    : TFieldBinding(combo, readOnly), Combo(combo), Field(field)
{
    Combo->clear();
    // The entries are filled once. Entry n stands for index n.
    Combo->addItems(TextList(Field.List));
}

void TListBinding::Refresh(const ZT_Helper& device)
{
    const uint16_t index = device.Get(Field);
    // An index past the entries shows no selection.
    Combo->setCurrentIndex(index < Combo->count() ? index : -1);
}

void TListBinding::Store(ZT_Helper& device) const
{
    // An empty list leaves the model untouched. No selection (-1) stores 0.
    if (!ReadOnly && Combo->count() > 0)
        device.Set(Field, static_cast<uint16_t>(std::max(0, Combo->currentIndex())));
}

TRadioBinding::TRadioBinding(QWidget* container, std::vector<QAbstractButton*> buttons, TIndexField field)
    : TFieldBinding(container, false), Buttons(std::move(buttons)), Field(field)
{
}

void TRadioBinding::Refresh(const ZT_Helper& device)
{
    const uint16_t index = device.Get(Field);
    if (index >= Buttons.size())
        return;
    // The blocker covers only the button being checked, so its own handlers do not fire during the
    // refresh.
    const QSignalBlocker blocker(Buttons[index]);
    Buttons[index]->setChecked(true);
}

void TRadioBinding::Store(ZT_Helper& device) const
{
    uint16_t index = 0;
    // If several buttons are checked, the last one wins. If none is checked, the result is 0.
    for (size_t i = 0; i < Buttons.size(); ++i)
        if (Buttons[i]->isChecked())
            index = static_cast<uint16_t>(i);
    device.Set(Field, index);
}

TBitsBinding::TBitsBinding(TCustomBitEdit* edit, TBitsField field, bool readOnly)
    : TFieldBinding(edit, readOnly), Edit(edit), Field(field)
{
    Edit->SetItems(TextList(Field.Bits));
    Edit->SetReadOnly(readOnly);
}

void TBitsBinding::Refresh(const ZT_Helper& device)
{
    Edit->SetBitFlags(device.Get(Field));
}

void TBitsBinding::Store(ZT_Helper& device) const
{
    if (ReadOnly)
        return;
    // Bits beyond the editor's items are the meter's and stay as they are.
    const uint32_t items = Edit->ItemCount() >= 16 ? 0xFFFFu : (1u << Edit->ItemCount()) - 1u;
    const uint16_t kept = static_cast<uint16_t>(device.Get(Field) & ~items);
    device.Set(Field, static_cast<uint16_t>(kept | (uint32_t(Edit->BitFlags()) & items)));
}

TCheckBinding::TCheckBinding(QCheckBox* box, TField<uint16_t> field, int bit)
    : TFieldBinding(box, false), Box(box), Field(field), Bit(bit)
{
}

void TCheckBinding::Refresh(const ZT_Helper& device)
{
    const uint16_t word = device.Get(Field);
    // With a negative Bit, any non-zero word checks the box. Otherwise a single bit is tested:
    // word 0x0004 with Bit 2 is checked.
    Box->setChecked(Bit < 0 ? word != 0 : ((word >> Bit) & 1u) != 0);
}

void TCheckBinding::Store(ZT_Helper& device) const
{
    if (Bit < 0) {
        // The whole word is replaced by 1 or 0.
        device.Set(Field, static_cast<uint16_t>(Box->isChecked() ? 1 : 0));
        return;
    }
    uint16_t word = device.Get(Field);
    // Read-modify-write: only Bit changes, and the other bits keep the model's last read value.
    word = static_cast<uint16_t>(Box->isChecked() ? word | (1u << Bit) : word & ~(1u << Bit));
    device.Set(Field, word);
}

TDateTimeBinding::TDateTimeBinding(QDateEdit* date, QTimeEdit* time, TDateTimeFields fields, bool readOnly,
                                   std::string invalidText)
    : TFieldBinding(date, readOnly), Date(date), Time(time), Fields(fields),
      InvalidText(std::move(invalidText))
{
}

bool TDateTimeBinding::Focused() const
{
    return WidgetHasFocus(Date) || WidgetHasFocus(Time);
}

void TDateTimeBinding::Refresh(const ZT_Helper& d)
{
    // The year register holds years after 2000. A combination such as day 30 of month 2 is
    // invalid, so the pickers keep their old values.
    const QDate date(2000 + d.Get(Fields.Year), d.Get(Fields.Month), d.Get(Fields.Day));
    const QTime time(d.Get(Fields.Hour), d.Get(Fields.Minute), d.Get(Fields.Second));
    if (date.isValid() && time.isValid()) {
        Date->setDate(date);
        Time->setTime(time);
    } else {
        Notice = InvalidText;
    }
}

void TDateTimeBinding::Store(ZT_Helper& d) const
{
    if (ReadOnly)
        return;
    const QDate date = Date->date();
    const QTime time = Time->time();
    // Only the last two digits are stored, and Refresh adds 2000 back. Only years 2000 to 2099
    // survive the round trip.
    d.Set(Fields.Year, static_cast<uint16_t>(date.year() % 100));
    d.Set(Fields.Month, static_cast<uint16_t>(date.month()));
    d.Set(Fields.Day, static_cast<uint16_t>(date.day()));
    d.Set(Fields.Hour, static_cast<uint16_t>(time.hour()));
    d.Set(Fields.Minute, static_cast<uint16_t>(time.minute()));
    d.Set(Fields.Second, static_cast<uint16_t>(time.second()));
}

} // namespace ZT_Binding
