// Periodic jobs: the job dialog's schedule and command list on a job alone,
// and the jobs dialog over a real server, opened from the main window.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimeEdit>
#include <QtTest>
#include <functional>
#include <memory>

#include "libplinth/KVX_System.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/commands/KVX_SizeCommandList.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/jobs/KVX_PeriodicJob.h"
#include "libqvmodel/jobs/KVX_PeriodicJobs.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "qvconsole/dialogs/KVX_PeriodicJobDlg.h"
#include "qvconsole/dialogs/KVX_PeriodicJobsDlg.h"
#include "tests/common/gui_script.h"
#include "tests/qvconsole/server_dialogs.h"

namespace {

// Picks the command of that id in the command picker.
KVX_DialogScript::Action PickCommand(uint32_t id) {
  return [id](QDialog& picker) {
    if (!SelectRowById(picker.findChild<QTreeWidget*>(), id)) return KVX_DialogHandler::Reject;
    QMetaObject::invokeMethod(&picker, "Accept");
    return KVX_DialogHandler::Accept;
  };
}

QImage Icon16(const QIcon& icon) { return icon.pixmap(16, 16).toImage(); }

}  // namespace

class TstClientJobs : public QObject {
  Q_OBJECT

 public:
  TstClientJobs() : m_config(KVP_PRODUCT_TYPE) {}

 private:
  // Commands "A", "B", "C".
  void InitUser() {
    m_user = std::make_unique<KVX_SizeConfigUser>(&m_config, nullptr);
    m_ids.clear();
    for (const char* name : {"A", "B", "C"}) {
      auto* command = new KVX_SizeCommand(m_user.get());
      command->SetName(name);
      uint32_t id = 0;
      QVERIFY(m_user->GetCommandList()->AddCommand(command, &id));
      m_ids.append(id);
    }
  }

  KVP_Config m_config;
  std::unique_ptr<KVX_SizeConfigUser> m_user;
  QList<uint32_t> m_ids;

 private slots:
  void initTestCase() { QVERIFY(KVX_InitSystem(0xFFFFFFFFu)); }

  // The schedule from the job into the widgets and back.
  void jobDialogSchedule_data() {
    QTest::addColumn<int>("units");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("timeOfDay");
    QTest::addColumn<QString>("unitsShown");
    QTest::addColumn<bool>("dayEnabled");
    QTest::addColumn<bool>("timeEnabled");
    QTest::addColumn<int>("valueShown");
    QTest::addColumn<QString>("timeShown");
    QTest::addColumn<int>("savedUnits");
    QTest::addColumn<QString>("savedTime");
    QTest::newRow("minutes") << 1 << 5 << "02:00" << "Minutes" << false << false << 5 << "2:00" << 1 << "02:00";
    QTest::newRow("days") << 3 << 1 << "7:05" << "Days" << false << true << 1 << "7:05" << 3 << "07:05";
    QTest::newRow("weeks") << 4 << 2 << "23:59" << "Weeks" << true << true << 2 << "23:59" << 4 << "23:59";
    QTest::newRow("unknown units") << 9 << 3 << "01:30" << "" << false << false << 3 << "1:30" << 0 << "01:30";
    QTest::newRow("value 0") << 2 << 0 << "" << "Hours" << false << false << 1 << "0:00" << 2 << "00:00";
    QTest::newRow("value 250") << 2 << 250 << "" << "Hours" << false << false << 100 << "0:00" << 2 << "00:00";
    QTest::newRow("hour 24") << 3 << 1 << "24:10" << "Days" << false << true << 1 << "0:00" << 3 << "00:00";
    QTest::newRow("minute 60") << 3 << 1 << "6:60" << "Days" << false << true << 1 << "0:00" << 3 << "00:00";
  }
  void jobDialogSchedule() {
    QFETCH(int, units);
    QFETCH(int, value);
    QFETCH(QString, timeOfDay);
    QFETCH(QString, unitsShown);
    QFETCH(bool, dayEnabled);
    QFETCH(bool, timeEnabled);
    QFETCH(int, valueShown);
    QFETCH(QString, timeShown);
    QFETCH(int, savedUnits);
    QFETCH(QString, savedTime);
    InitUser();
    KVX_PeriodicJob job("job");
    job.SetTimeUnits(units);
    job.SetTimeValue(value);
    job.SetTimeOfDay(timeOfDay.toUtf8().constData());
    job.SetDayOfWeek(6);
    job.SetStartMode(1);
    job.SetEnabled(0);
    KVX_PeriodicJobDlg dialog(nullptr, m_user.get(), &job, "job");
    QCOMPARE(dialog.FillDialog(), 1);
    auto* unitsBox = dialog.findChild<QComboBox*>("timeUnits");
    auto* day = dialog.findChild<QComboBox*>("dayOfWeek");
    auto* time = dialog.findChild<QTimeEdit*>("timeOfDay");
    QCOMPARE(unitsBox->currentText(), unitsShown);
    QCOMPARE(unitsBox->currentIndex() == -1, unitsShown.isEmpty());
    QCOMPARE(day->isEnabled(), dayEnabled);
    QCOMPARE(time->isEnabled(), timeEnabled);
    QCOMPARE(dialog.findChild<QSpinBox*>("timeValue")->value(), valueShown);
    QCOMPARE(time->text(), timeShown);
    QCOMPARE(day->currentText(), QString("Friday"));
    QCOMPARE(dialog.findChild<QComboBox*>("startMode")->currentIndex(), 1);

    QCOMPARE(dialog.UpdateJob(), 1);
    QCOMPARE(job.GetTimeUnits(), uint32_t(savedUnits));
    QCOMPARE(job.GetTimeValue(), uint32_t(valueShown));
    QCOMPARE(QString(job.GetTimeOfDay()), savedTime);
    QCOMPARE(job.GetDayOfWeek(), 6u);
    QCOMPARE(job.GetStartMode(), 1u);
    QCOMPARE(job.IsEnabled(), 0);
  }

  // Picking a unit switches the day and time inputs.
  void jobDialogUnitSwitch() {
    InitUser();
    KVX_PeriodicJob job("job");
    job.SetTimeUnits(KVX_JOB_MINUTES);
    KVX_PeriodicJobDlg dialog(nullptr, m_user.get(), &job, "job");
    dialog.FillDialog();
    auto* units = dialog.findChild<QComboBox*>("timeUnits");
    auto* day = dialog.findChild<QComboBox*>("dayOfWeek");
    auto* time = dialog.findChild<QTimeEdit*>("timeOfDay");
    QVERIFY(!day->isEnabled() && !time->isEnabled());
    units->setCurrentText("Weeks");
    QVERIFY(day->isEnabled() && time->isEnabled());
    units->setCurrentText("Days");
    QVERIFY(!day->isEnabled() && time->isEnabled());
    units->setCurrentText("Hours");
    QVERIFY(!day->isEnabled() && !time->isEnabled());
  }

  // The command list changes the job at once: a replaced command goes to the
  // end, a present one is not added twice, an unknown id is flagged, and a
  // job without commands cannot be saved.
  void jobDialogCommands() {
    InitUser();
    KVX_PeriodicJob job("job");
    job.AddCommand(m_ids[0]);
    job.AddCommand(m_ids[2]);
    job.AddCommand(77);
    KVX_PeriodicJobDlg dialog(nullptr, m_user.get(), &job, "job");
    dialog.FillDialog();
    auto* list = dialog.findChild<QTreeWidget*>("commands");
    QCOMPARE(ColumnOf(list, 1),
             QStringList({"A", "C", "Invalid Command ID (77) - Command Does Not Exist"}));
    QCOMPARE(Icon16(list->topLevelItem(2)->icon(0)), Icon16(QIcon(":/images/errors_16px.png")));
    QCOMPARE(Icon16(list->topLevelItem(0)->icon(0)), Icon16(QIcon(":/images/quorvl_16px.png")));

    GuiScript script;
    // A replaced by B: C, 77, B.
    script.ExpectDialog("KVX_CommandSelectDlg", "", PickCommand(m_ids[1]));
    QVERIFY(SelectRowById(list, m_ids[0]));
    QMetaObject::invokeMethod(&dialog, "EditCommand");
    QCOMPARE(ColumnOf(list, 1).first(), QString("C"));
    QCOMPARE(ColumnOf(list, 1).last(), QString("B"));
    // Adding C again changes nothing.
    script.ExpectDialog("KVX_CommandSelectDlg", "", PickCommand(m_ids[2]));
    QMetaObject::invokeMethod(&dialog, "AddCommand");
    QCOMPARE(job.GetScheduledCommands()->Count(), 3u);
    QCOMPARE(list->topLevelItemCount(), 3);
    // Replacing a row by itself changes nothing either.
    script.ExpectDialog("KVX_CommandSelectDlg", "", PickCommand(m_ids[2]));
    QVERIFY(SelectRowById(list, m_ids[2]));
    QMetaObject::invokeMethod(&dialog, "EditCommand");
    QCOMPARE(ColumnOf(list, 1).first(), QString("C"));

    // Without commands Save shows the message and the dialog stays.
    QMetaObject::invokeMethod(&dialog, "DeleteAllCommands");
    QCOMPARE(list->topLevelItemCount(), 0);
    dialog.show();
    script.ExpectBox("Message", QMessageBox::Ok);
    QMetaObject::invokeMethod(&dialog, "Accept");
    QVERIFY(dialog.isVisible());
    QCOMPARE(script.Boxes().last().text, QString("Add at least one command to execute."));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
  }

  // The jobs dialog over the server, opened from the window: empty, a job
  // added through both dialogs, a taken name, a job without a schedule
  // stored off, and a job deleted by another client.
  void jobsDialogOverServer() {
    QvClientServer server;
    QVERIFY(server.Start());
    const uint32_t commandId = server.AddCommand("c1");
    QVERIFY(commandId != 0xFFFFFFFFu);
    GuiScript script;
    auto window = ConnectedWindow(server);
    QVERIFY(window);
    int lockSeen = 0;
    script.ExpectDialog("KVX_PeriodicJobsDlg", "Schedule Periodic Disk Space Analysis Operations", [&](QDialog& d) {
      lockSeen = window->GetUpdateLock();
      JobsScenario(server, *qobject_cast<KVX_PeriodicJobsDlg*>(&d), commandId, script);
      return KVX_DialogHandler::Reject;
    });
    QMetaObject::invokeMethod(window.get(), "SchedulePeriodicJobs");
    QVERIFY(!QTest::currentTestFailed());
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(lockSeen, 1);
    QCOMPARE(window->GetUpdateLock(), 0);
  }

  // The window drops its connection while the job dialog is open: the job
  // is not sent and that is said (the dialog comes back with it, cancelled
  // here); the ticks that follow end quietly.
  void jobsDialogEndsQuietlyWhenDisconnected() {
    QvClientServer server;
    QVERIFY(server.Start());
    const uint32_t commandId = server.AddCommand("c1");
    GuiScript script;
    auto window = ConnectedWindow(server);
    QVERIFY(window);
    script.ExpectDialog("KVX_PeriodicJobsDlg", "", [&](QDialog& d) {
      auto& jobs = *qobject_cast<KVX_PeriodicJobsDlg*>(&d);
      AddJob(script, jobs, "late", commandId, [&](QDialog&) {
        window->Disconnect();
        script.ExpectBox("Warning", QMessageBox::Ok);
        script.ExpectDialog("KVX_PeriodicJobDlg", "Add Periodic Job",
                            [](QDialog&) { return KVX_DialogHandler::Reject; });
      });
      TickTimer(&jobs, jobs.GetTimerId());
      return KVX_DialogHandler::Reject;
    });
    QMetaObject::invokeMethod(window.get(), "SchedulePeriodicJobs");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY(window->GetInterface() == nullptr);
    for (const QString& message : window->GetMessages()) QVERIFY2(!message.contains("KVX_PeriodicJobsDlg"), qPrintable(message));
    KVX_PeriodicJobs stored;
    QVERIFY(server.Seed()->GetPeriodicJobs(&stored));
    QCOMPARE(stored.Count(), 0u);
  }

 private:
  // Adds a job through the name entry and, when edit is given, the job
  // dialog with command c1 picked and edit applied before Save; without
  // edit the name is expected to be refused with a message.
  void AddJob(GuiScript& script, KVX_PeriodicJobsDlg& jobs, const char* name, uint32_t commandId,
              std::function<void(QDialog&)> edit) {
    script.ExpectDialog("KVX_EntryDlg", "Add Periodic Job", [name](QDialog& entry) {
      entry.findChild<QLineEdit*>()->setText(name);
      return KVX_DialogHandler::Accept;
    });
    if (edit) {
      script.ExpectDialog("KVX_PeriodicJobDlg", "Add Periodic Job", [&script, commandId, edit](QDialog& dialog) {
        script.ExpectDialog("KVX_CommandSelectDlg", "", PickCommand(commandId));
        QMetaObject::invokeMethod(&dialog, "AddCommand");
        edit(dialog);
        ButtonWithText(&dialog, "Save")->click();
        return KVX_DialogHandler::Accept;
      });
    } else {
      script.ExpectBox("Message", QMessageBox::Ok);
    }
    QMetaObject::invokeMethod(&jobs, "AddJob");
  }

  void JobsScenario(QvClientServer& server, KVX_PeriodicJobsDlg& jobs, uint32_t commandId, GuiScript& script) {
    QTreeWidget* view = jobs.GetJobsView();
    QCOMPARE(view->topLevelItemCount(), 0);
    QCOMPARE(jobs.GetStatusLabel()->GetText(), QString("No Active Periodic Jobs"));
    QCOMPARE(jobs.GetStatusLabel()->GetStatusKind(), 3u);
    QVERIFY(jobs.GetTimerId() != -1);

    AddJob(script, jobs, "nightly", commandId, [](QDialog& dialog) {
      dialog.findChild<QComboBox*>("timeUnits")->setCurrentText("Days");
      dialog.findChild<QTimeEdit*>("timeOfDay")->setTime(QTime(7, 5));
      dialog.findChild<QCheckBox*>("enable")->setChecked(true);
    });
    KVX_PeriodicJobs stored;
    QVERIFY(server.Seed()->GetPeriodicJobs(&stored));
    KVX_PeriodicJob* nightly = nullptr;
    QVERIFY(stored.GetJobA("nightly", &nightly));
    const uint32_t nightlyId = nightly->GetJobId();
    QCOMPARE(QString(nightly->GetTimeOfDay()), QString("07:05"));
    QCOMPARE(nightly->GetTimeUnits(), KVX_JOB_DAYS);
    QCOMPARE(nightly->IsEnabled(), 1);
    QVERIFY(nightly->IsCommandScheduled(commandId));
    char next[260] = {};
    nightly->BuildStatusString(next, sizeof(next));
    QTreeWidgetItem* row = RowWithText(view, 1, "nightly");
    QVERIFY(row != nullptr);
    QCOMPARE(row->data(0, Qt::UserRole).toULongLong(), qulonglong(nightlyId));
    QCOMPARE(row->text(2), QString("Active"));
    QCOMPARE(row->text(3), QString(next));
    QCOMPARE(jobs.GetStatusLabel()->GetText(), QString("1 Active Periodic Job"));
    QCOMPARE(jobs.GetStatusLabel()->GetStatusKind(), 4u);

    // A taken name: the message, nothing sent.
    AddJob(script, jobs, "nightly", commandId, nullptr);
    QCOMPARE(script.Boxes().last().text, QString("The specified periodic name already exists."));
    QVERIFY(server.Seed()->GetPeriodicJobs(&stored));
    QCOMPARE(stored.Count(), 1u);

    // No unit picked: the schedule gives no start, so the job is stored off
    // although its box was ticked.
    AddJob(script, jobs, "broken", commandId, [](QDialog& dialog) {
      dialog.findChild<QComboBox*>("timeUnits")->setCurrentIndex(-1);
      dialog.findChild<QCheckBox*>("enable")->setChecked(true);
    });
    QVERIFY(server.Seed()->GetPeriodicJobs(&stored));
    KVX_PeriodicJob* broken = nullptr;
    QVERIFY(stored.GetJobA("broken", &broken));
    QCOMPARE(broken->IsEnabled(), 0);
    QCOMPARE(RowWithText(view, 1, "broken")->text(2), QString("Inactive"));
    QCOMPARE(jobs.GetStatusLabel()->GetText(), QString("1 Active Periodic Job"));

    // A double click edits the job under its own name; saved as it was
    // shown, it keeps its schedule.
    QVERIFY(SelectRowById(view, nightlyId));
    script.ExpectDialog("KVX_PeriodicJobDlg", "nightly", [](QDialog& dialog) {
      ButtonWithText(&dialog, "Save")->click();
      return KVX_DialogHandler::Accept;
    });
    QMetaObject::invokeMethod(&jobs, "ItemClicked", Q_ARG(QTreeWidgetItem*, nullptr), Q_ARG(int, 0));
    QVERIFY(server.Seed()->GetPeriodicJobs(&stored));
    QVERIFY(stored.GetJobA("nightly", &nightly));
    QCOMPARE(QString(nightly->GetTimeOfDay()), QString("07:05"));
    QCOMPARE(nightly->GetTimeUnits(), KVX_JOB_DAYS);

    // Another client deletes "nightly": its row says so at the next tick.
    QVERIFY(server.Seed()->DeletePeriodicJob(nightlyId));
    TickTimer(&jobs, jobs.GetTimerId());
    row = RowWithText(view, 1, "nightly");
    QVERIFY(row != nullptr);
    QCOMPARE(row->text(2), QString("Deleted"));
    QCOMPARE(row->text(3), QString("NA"));
    QCOMPARE(jobs.GetStatusLabel()->GetText(), QString("No Active Periodic Jobs"));
    QCOMPARE(jobs.GetStatusLabel()->GetStatusKind(), 3u);

    // Names to 259 bytes (letters of one, three and four bytes) reach the
    // server whole; one letter more is refused by name, nothing sent.
    QVERIFY(server.Seed()->GetPeriodicJobs(&stored));
    const uint32_t before = stored.Count();
    const QString three(QChar(0x20AC)), four = QString::fromUcs4(U"\U0001F600");
    for (const QString& name : {QString(259, 'n'), three.repeated(86) + "n", four.repeated(64) + "nnn"}) {
      const QByteArray utf8 = name.toUtf8();
      AddJob(script, jobs, utf8.constData(), commandId, [](QDialog&) {});
      QVERIFY(server.Seed()->GetPeriodicJobs(&stored));
      KVX_PeriodicJob* whole = nullptr;
      QVERIFY2(stored.GetJobA(utf8.constData(), &whole), utf8.constData());
      QCOMPARE(QString::fromUtf8(whole->GetJobName()), name);
    }
    for (const QString& name : {QString(260, 'n'), three.repeated(86) + "n" + three, four.repeated(65)}) {
      AddJob(script, jobs, name.toUtf8().constData(), commandId, nullptr);
      QCOMPARE(script.Boxes().last().text, QString("The periodic job name is too long: at most 259 bytes."));
    }
    QVERIFY(server.Seed()->GetPeriodicJobs(&stored));
    QCOMPARE(stored.Count(), before + 3);
  }
};

QTEST_MAIN(TstClientJobs)
#include "tst_client_jobs.moc"
