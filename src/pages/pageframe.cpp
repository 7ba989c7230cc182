/*
 * Implements the shared work of every page. Read and write go through the global host. The control
 * factories create each control and register its binding. The refresh and collect passes run over
 * the bindings. Bindings live in one vector in creation order. Focus groups and collect sets are
 * numbers written onto bindings found by their control, so a control must be bound before it is
 * grouped or put in a set. The model's lock is held only around model access.
 */
#include "pages/pageframe.h"

#include "util/sysutil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimeEdit>

#include <optional>

// Null until a workspace assigns it. Every method below that uses it checks it first and returns
// false or does nothing.
TPageHost* PageHost = nullptr;

using namespace ZT_namespace;

QStringList TextList(TTextList list)
{
    QStringList texts;
    // Each QString is built from the view's pointer and length, so the texts need not be
    // null-terminated.
    for (std::string_view text : list)
        texts << QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    return texts;
}

TDevicePageFrame::~TDevicePageFrame() = default;

bool TDevicePageFrame::ReadPage(bool background)
{
    // False without a host or a page block; otherwise the host's answer on whether the read
    // started.
    return PageHost && PageBlock && PageHost->ReadBlock(*PageBlock, background);
}

bool TDevicePageFrame::WritePage()
{
    // The order of the short-circuit matters: the edits are collected, and may be refused, before
    // the block is written, so a refused collect writes nothing.
    return PageHost && PageBlock && CollectPage() && PageHost->WriteBlock(*PageBlock);
}

QLineEdit* TDevicePageFrame::AddDisplay(const char* name)
{
    auto* edit = new QLineEdit(this);
    edit->setObjectName(name);
    edit->setReadOnly(true);
    return edit;
}

QLineEdit* TDevicePageFrame::BindDisplay(const char* name, ZT_Binding::TScalarField field,
                                         std::string_view format)
{
    QLineEdit* edit = AddDisplay(name);
    Bind(std::make_unique<ZT_Binding::TNumberBinding>(edit, field, format, true, std::string()));
    return edit;
}

QLineEdit* TDevicePageFrame::BindEdit(const char* name, ZT_Binding::TScalarField field,
                                      std::string_view format, std::string refusal)
{
    auto* edit = new QLineEdit(this);
    edit->setObjectName(name);
    Bind(std::make_unique<ZT_Binding::TNumberBinding>(edit, field, format, false, std::move(refusal)));
    return edit;
}

QSpinBox* TDevicePageFrame::BindSpin(const char* name, ZT_Binding::TScalarField field)
{
    auto* spin = new QSpinBox(this);
    spin->setObjectName(name);
    Bind(std::make_unique<ZT_Binding::TSpinBinding>(spin, field));
    return spin;
}

QComboBox* TDevicePageFrame::BindList(const char* name, TIndexField field, bool readOnly)
{
    auto* combo = new QComboBox(this);
    combo->setObjectName(name);
    combo->setEnabled(!readOnly);
    Bind(std::make_unique<ZT_Binding::TListBinding>(combo, field, readOnly));
    return combo;
}

QCheckBox* TDevicePageFrame::BindCheck(const char* name, const char* caption, TField<uint16_t> field, int bit)
{
    auto* box = new QCheckBox(QString::fromUtf8(caption), this);
    box->setObjectName(name);
    Bind(std::make_unique<ZT_Binding::TCheckBinding>(box, field, bit));
    return box;
}

void TDevicePageFrame::BindDateTime(QDateEdit* date, QTimeEdit* time, ZT_Binding::TDateTimeFields fields,
                                    bool readOnly, std::string invalidText)
{
    Bind(
        std::make_unique<ZT_Binding::TDateTimeBinding>(date, time, fields, readOnly, std::move(invalidText)));
}

void TDevicePageFrame::AddSetupButtons(QBoxLayout* root, QPushButton*& read, QPushButton** write)
{
    auto* row = new QHBoxLayout;
    read = new QPushButton(QString::fromUtf8("Считать"), this);
    read->setObjectName("GetSetup");
    row->addWidget(read);
    // A null `write` gives a page that only reads a row with the read button alone.
    if (write) {
        *write = new QPushButton(QString::fromUtf8("Установить"), this);
        (*write)->setObjectName("SetSetup");
        row->addWidget(*write);
    }
    row->addStretch(1);
    root->addLayout(row);
}

TFieldBinding& TDevicePageFrame::Bind(std::unique_ptr<TFieldBinding> binding)
{
    Bindings.push_back(std::move(binding));
    // The returned reference points to the owned binding, not to the vector slot, so it stays
    // valid as the vector grows.
    return *Bindings.back();
}

TFieldBinding* TDevicePageFrame::BindingOf(const QWidget* control) const
{
    // Linear search in binding order. A control bound twice resolves to its first binding, and an
    // unbound control gives null, which FocusGroup and CollectSet skip.
    for (const auto& binding : Bindings)
        if (binding->Control == control)
            return binding.get();
    return nullptr;
}

void TDevicePageFrame::FocusGroup(std::initializer_list<const QWidget*> controls)
{
    // The group's number is its index in Groups; for example, the third call gives group 2.
    const int group = static_cast<int>(Groups.size());
    Groups.emplace_back(controls);
    for (const QWidget* control : controls)
        if (TFieldBinding* binding = BindingOf(control))
            binding->Group = group;
}

void TDevicePageFrame::CollectSet(int set, std::initializer_list<const QWidget*> controls)
{
    for (const QWidget* control : controls)
        if (TFieldBinding* binding = BindingOf(control))
            binding->CollectSet = set;
}

void TDevicePageFrame::RefreshBindings()
{
    if (!PageHost)
        return;
    // Focus is sampled once, before any refresh. A group counts as focused when any of its widgets
    // has the focus, so all of its bindings are skipped together.
    std::vector<bool> groupFocused(Groups.size(), false);
    for (size_t g = 0; g < Groups.size(); ++g)
        for (const QWidget* widget : Groups[g])
            groupFocused[g] = groupFocused[g] || HasFocus(widget);

    std::vector<std::string> notices;
    {
        ZT_Helper& device = PageHost->Device();
        TDeviceHelperLocker locker(device);
        for (const auto& binding : Bindings) {
            if (!binding->Control)
                continue;
            // A binding with IgnoresFocus is refreshed even while focused. Otherwise a grouped
            // binding follows its group's focus and an ungrouped one its own.
            if (!binding->IgnoresFocus) {
                if (binding->Group >= 0 ? groupFocused[size_t(binding->Group)] : binding->Focused())
                    continue;
            }
            // Signals stay blocked while the value is set, so a refresh does not run the control's
            // change handlers.
            const QSignalBlocker blocker(binding->Control);
            // Cleared before each refresh, so only the notices raised by this pass are gathered.
            binding->Notice.clear();
            binding->Refresh(device);
            if (!binding->Notice.empty())
                notices.push_back(binding->Notice);
        }
    }
    // Logged outside the data lock: the log takes locks of its own.
    for (const std::string& notice : notices)
        PageHost->LogMessage(notice);
}

bool TDevicePageFrame::CollectSection(ZT_Pages::TConfigSection section, const std::function<bool()>& collect)
{
    if (!PageHost)
        return false;
    ZT_Helper& device = PageHost->Device();
    // A snapshot of the section's block, taken under the lock before the collect runs, so that a
    // refused section can be put back.
    std::optional<ZT_Pages::TBlockWords> kept;
    {
        TDeviceHelperLocker locker(device);
        kept.emplace(device, ZT_Pages::SectionBlock(section));
    }
    // The collect runs with this lock released; CollectBindings takes it again itself. A collect
    // that returns false has logged its own reason, and the snapshot is not restored.
    if (!collect())
        return false;
    std::string refusal;
    {
        TDeviceHelperLocker locker(device);
        refusal = ZT_Pages::CheckSection(device, section);
        // The check and the restore share one lock hold, so no other access sees the refused
        // values in between.
        if (!refusal.empty())
            kept->Restore(device);
    }
    if (refusal.empty())
        return true;
    PageHost->LogMessage(refusal);
    return false;
}

bool TDevicePageFrame::CollectBindings(int set)
{
    if (!PageHost)
        return false;
    // Every binding of the set is checked before any is stored. The first refusal is logged and
    // leaves the model untouched.
    for (const auto& binding : Bindings) {
        if (binding->CollectSet != set || !binding->Control)
            continue;
        const std::string refusal = binding->Check();
        if (!refusal.empty()) {
            PageHost->LogMessage(refusal);
            return false;
        }
    }
    ZT_Helper& device = PageHost->Device();
    TDeviceHelperLocker locker(device);
    // All stores happen in binding order within one lock hold.
    for (const auto& binding : Bindings)
        if (binding->CollectSet == set && binding->Control)
            binding->Store(device);
    return true;
}
