// A person's session with the main window against the simulated meter,
// through the controls only: the channel chosen in its dialog and opened,
// polling switched on and off (the requests at the meter start and stop),
// the exchange log's frame lines, read-all, a value typed on a page and
// written, a configuration saved and opened again, and an archive reading
// started and cancelled.

#include "app/mainframe.h"
#include "app/zt_framemain.h"
#include "channels/chanelhelper.h"
#include "channels/chanelsetupform.h"
#include "sim/metersim.h"
#include "tests/support/dispatcherapp.h"
#include "tests/support/filechooser.h"
#include "tests/support/tempdir.h"
#include "util/registry.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

bool WaitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// Replaces the text of an edit as typed: everything selected, then the keys.
void TypeInto(QWidget* edit, const QString& text)
{
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, text);
}

class JourneyTest : public ::testing::Test {
protected:
    JourneyTest()
    {
        TestAppWithDispatcher();
        TRegistry registry;
        registry.DeleteKey("\\Software\\Selvar");
        zt_sim::MeterConfig config;
        config.occasionalFlags = false;
        meter = std::make_unique<zt_sim::MeterSimulator>(config);
        meter->StartTcp();
        form = std::make_unique<TMainForm>();
        form->show();
        Activate();
    }
    ~JourneyTest() override
    {
        if (form)
            form->close();
        form.reset();
    }

    QString Log() const { return form->findChild<QPlainTextEdit*>("ConsoleMemo")->toPlainText(); }
    bool Logged(const char* text) const { return Log().contains(QString::fromUtf8(text)); }
    void Click(QWidget* widget)
    {
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(widget->isVisible()) << widget->objectName().toStdString();
        ASSERT_TRUE(widget->isEnabled()) << widget->objectName().toStdString();
        QTest::mouseClick(widget, Qt::LeftButton);
    }
    void ClickTool(const char* action)
    {
        auto* bar = form->findChild<QToolBar*>("SysToolBar");
        Click(bar->widgetForAction(bar->findChild<QAction*>(QString::fromLatin1(action) + "Item")));
    }
    template <class W> W* OnPage(int page, const char* name)
    {
        return form->Workspace()->Page(page)->findChild<W*>(QString::fromLatin1(name));
    }
    bool WaitIdle(int ms = 30000)
    {
        return WaitFor(
            [this] {
                for (int id = 1; id <= 8; ++id)
                    if (form->Workspace()->Wrapper(id)->IsRunning())
                        return false;
                return true;
            },
            ms);
    }
    // Runs the window's events through `ticks` ticks of the poll timer.
    bool WaitTicks(int ticks)
    {
        int seen = 0;
        QMetaObject::Connection c =
            QObject::connect(form->Workspace()->PollTimer(), &QTimer::timeout, [&seen] { ++seen; });
        const bool done = WaitFor([&seen, ticks] { return seen >= ticks; }, 1500 * ticks + 1000);
        QObject::disconnect(c);
        return done;
    }

    // The window system gives the window back its activation when a dialog
    // or a menu closes; the offscreen platform leaves none active.
    void Activate()
    {
        form->activateWindow();
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        ASSERT_EQ(QApplication::activeWindow(), form.get());
    }
    // A menu opened with Alt and its title's underlined letter, an item
    // chosen with its own letter.
    void ChooseFromMenu(char16_t title, char16_t item)
    {
        const auto press = [](QWidget* to, char16_t letter, Qt::KeyboardModifiers modifiers) {
            const QChar c(letter);
            QTest::sendKeyEvent(QTest::Click, to, Qt::Key(c.toUpper().unicode()), QString(c.toLower()), modifiers);
        };
        Activate();
        press(form.get(), title, Qt::AltModifier);
        ASSERT_TRUE(WaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 2000));
        press(QApplication::activePopupWidget(), item, Qt::NoModifier);
        ASSERT_TRUE(WaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 2000));
    }

    std::unique_ptr<zt_sim::MeterSimulator> meter;
    std::unique_ptr<TMainForm> form;
};

TEST_F(JourneyTest, ChannelPollingLogReadWriteFilesAndArchive)
{
    // "Канал связи": the TCP kind, its address and port typed, OK.
    bool handled = false;
    QTimer::singleShot(0, form.get(), [this, &handled] {
        auto* dialog = qobject_cast<TChanelSetupFrame*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        QTest::keyClick(dialog->ChanelComboBox, Qt::Key_End);
        ASSERT_EQ(dialog->ChanelComboBox->currentIndex(), ckTcp);
        TypeInto(dialog->findChild<QComboBox*>("IP_Address")->lineEdit(), "127.0.0.1");
        TypeInto(dialog->findChild<QLineEdit*>("IP_Port"), QString::number(meter->Port()));
        TypeInto(dialog->findChild<QSpinBox*>("NetAddress"), "1");
        QTest::mouseClick(dialog->OkButton, Qt::LeftButton);
        handled = true;
    });
    Click(form->findChild<QToolButton*>("ChanelParams"));
    ASSERT_TRUE(handled);
    Activate();
    ASSERT_NE(form->CurrentChanel(), nullptr);
    ASSERT_EQ(form->CurrentChanel()->ChanelKind(), ckTcp);

    // "Открыть": the channel opens and the button turns into "Закрыть".
    auto* openPort = form->findChild<QToolButton*>("OpenPort");
    Click(openPort);
    ASSERT_TRUE(WaitFor([this] { return Logged("Канал связи открыт"); }, 10000)) << Log().toStdString();
    EXPECT_EQ(openPort->text(), QString::fromUtf8("Закрыть"));

    // "Автозапрос" on: the meter is asked every second; off: no more.
    ClickTool("AutoRequest");
    uint32_t before = meter->Replies();
    ASSERT_TRUE(WaitFor([&] { return meter->Replies() >= before + 2; }, 5000));
    // The exchange log chosen with the keys: Alt+Е opens "Сервис", Л its
    // "Лог обмена данных"; the frames show both ways.
    QAction* frames = form->findChild<QAction*>("DataProtocolAction");
    ChooseFromMenu(u'Е', u'Л');
    EXPECT_TRUE(frames->isChecked());
    EXPECT_TRUE(WaitFor([this] { return Log().contains(" << ") && Log().contains(" >> "); }, 5000))
        << Log().toStdString();
    ChooseFromMenu(u'Е', u'Л');
    EXPECT_FALSE(frames->isChecked());
    // F9 switches polling off as the tool button does.
    Activate();
    QTest::keyClick(form.get(), Qt::Key_F9);
    EXPECT_FALSE(form->IsAutoRequest());
    ASSERT_TRUE(WaitTicks(1));
    ASSERT_TRUE(WaitIdle());
    before = meter->Replies();
    ASSERT_TRUE(WaitTicks(2));
    EXPECT_EQ(meter->Replies(), before);

    // "Считать все данные" fills the pages.
    meter->Device().SetHolding(40029, 80);
    ClickTool("ReadAllData");
    ASSERT_TRUE(WaitFor([this] { return Logged("Все параметры считаны"); }, 30000)) << Log().toStdString();
    auto* du = OnPage<QComboBox>(pgIdentification, "DuCombo");
    ASSERT_NE(du, nullptr);
    EXPECT_EQ(du->currentText(), "80");

    // A value typed on the settings page and written goes to the meter.
    form->Workspace()->SelectPage(pgIdentification);
    ASSERT_TRUE(WaitIdle());
    TypeInto(du->lineEdit(), "65");
    Click(OnPage<QPushButton>(pgIdentification, "SetSystemSetup"));
    ASSERT_TRUE(WaitFor([this] { return Logged("Параметры идентификации установлены"); }, 10000))
        << Log().toStdString();
    EXPECT_EQ(meter->Device().Holding(40029), 65);

    // "Сохранить как..." then another value, then "Открыть" brings it back.
    TempDir dir;
    std::string chosen = dir.File("meter.xml");
    TFileChooserScope chooser([&chosen](const TFileRequest&) { return QStringList{QString::fromStdString(chosen)}; });
    form->findChild<QAction*>("FileSaveAs")->trigger();
    ASSERT_TRUE(Logged("сохранен")) << Log().toStdString();
    TypeInto(du->lineEdit(), "100");
    EXPECT_EQ(du->currentText(), "100");
    form->findChild<QAction*>("FileOpen")->trigger();
    ASSERT_TRUE(Logged("загружен")) << Log().toStdString();
    EXPECT_EQ(du->currentText(), "65");
    EXPECT_EQ(form->CurrentFileName(), chosen);

    // An archive reading started and stopped with the same button.
    zt_sim::SimBehaviour slow;
    slow.latencyMs = 50;
    meter->SetBehaviour(slow);
    form->Workspace()->SelectPage(pgArchive);
    ASSERT_TRUE(WaitIdle());
    auto* hours = OnPage<QCheckBox>(pgArchive, "HourCheckBox");
    ASSERT_NE(hours, nullptr);
    if (!hours->isChecked())
        Click(hours);
    auto* get = OnPage<QPushButton>(pgArchive, "GetArchive");
    Click(get);
    ASSERT_TRUE(form->Workspace()->Wrapper(6)->IsRunning());
    Click(get);
    ASSERT_TRUE(WaitIdle(60000));
    EXPECT_TRUE(Logged("Выполнение процесса прервано")) << Log().toStdString();
    EXPECT_FALSE(Logged("Архив считан"));
    meter->SetBehaviour(zt_sim::SimBehaviour{});

    // "Закрыть".
    Click(openPort);
    ASSERT_TRUE(WaitFor([this] { return Logged("Канал связи закрыт"); }, 10000)) << Log().toStdString();
    EXPECT_EQ(openPort->text(), QString::fromUtf8("Открыть"));
}

} // namespace
