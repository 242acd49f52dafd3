// The client's command line: options and their values, repeated options, a
// word before the first option, long values, and the run mode they choose.
#include <QtTest>
#include <cstring>
#include <string>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Field.h"
#include "libplinth/KVX_Report.h"
#include "qvconsole/main/KVX_ClnOptions.h"

namespace {

// Parses words (the program name first) into params; the parser's result.
int Parse(KVX_ConfigObj* params, const QStringList& words) {
  // The strings are all stored before a pointer is taken: a later push_back could move them and
  // leave argv dangling. The pointers live only until this function returns.
  std::vector<std::string> storage{"qvconsole"};
  for (const QString& word : words) storage.push_back(word.toStdString());
  std::vector<char*> argv;
  for (std::string& word : storage) argv.push_back(word.data());
  // argv has no closing null pointer, so the count alone bounds it.
  return KVX_ParseCommandLine(params, static_cast<int>(argv.size()), argv.data());
}

// "name=value;..." of every field, in order.
QString Fields(const KVX_ConfigObj& params) {
  QStringList out;
  // Follows the list from its head, so the fields' order is checked too; no fields give "". Both
  // names are filled in by one arg() call, so a "%2" inside a field's name stays as it is.
  for (KVX_Field* field = params.GetHead(); field != nullptr; field = field->GetNext())
    out << QString("%1=%2").arg(QString::fromUtf8(field->GetName()), QString::fromUtf8(field->GetValue()));
  return out.join(';');
}

}  // namespace

// Lets the enum be a column of test data; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(KVX_ClnRunMode)

class TstClientOptions : public QObject {
  Q_OBJECT

 private slots:
  void parsesOptionsAndChoosesTheRunMode_data() {
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("fields");
    QTest::addColumn<KVX_ClnRunMode>("mode");
    QTest::addColumn<uint>("reportId");
    // The id expected when no report is chosen. It is a uint because a row's value must have
    // exactly its column's type, hence also 5u below.
    const uint none = 0xFFFFFFFFu;
    QTest::newRow("no arguments") << QStringList{} << 1 << "" << KVX_ClnRunMode::MainWindow << none;
    // An option followed directly by another gets an empty value, and -vdr wins over
    // -monitors_mode although it comes later.
    QTest::newRow("reports before monitors")
        << QStringList{"-monitors_mode", "-vdr", "5"} << 1 << "monitors_mode=;vdr=5" << KVX_ClnRunMode::Reports
        << 5u;
    QTest::newRow("reports browser") << QStringList{"-reports_mode"} << 1 << "reports_mode="
                                     << KVX_ClnRunMode::Reports << none;
    QTest::newRow("monitors") << QStringList{"-monitors_mode", "-host", "h"} << 1 << "monitors_mode=;host=h"
                              << KVX_ClnRunMode::Monitors << none;
    QTest::newRow("words joined by one blank")
        << QStringList{"-conf_name", "my", "profile"} << 1 << "conf_name=my profile" << KVX_ClnRunMode::MainWindow
        << none;
    // The second -host joins the first with a blank and keeps its place, so host stays ahead of
    // port.
    QTest::newRow("repeated option appends")
        << QStringList{"-host", "a", "-port", "9", "-host", "b"} << 1 << "host=a b;port=9"
        << KVX_ClnRunMode::MainWindow << none;
    // The parse fails and stores nothing, not even the valid -host after the stray word; the mode
    // is still asked for, from empty params.
    QTest::newRow("word before the first option")
        << QStringList{"x", "-host", "a"} << 0 << "" << KVX_ClnRunMode::MainWindow << none;
    // The option alone chooses the mode; its bad value only leaves the id unset.
    QTest::newRow("report id not a number")
        << QStringList{"-vdr", "x5"} << 1 << "vdr=x5" << KVX_ClnRunMode::Reports << none;
  }

  void parsesOptionsAndChoosesTheRunMode() {
    QFETCH(QStringList, words);
    QFETCH(int, result);
    QFETCH(QString, fields);
    QFETCH(KVX_ClnRunMode, mode);
    QFETCH(uint, reportId);
    KVX_ConfigObj params("Params");
    QCOMPARE(Parse(&params, words), result);
    QCOMPARE(Fields(params), fields);
    // A value no row expects, so the check of id fails unless the call writes it, also when there
    // is no report.
    uint32_t id = 77;
    QCOMPARE(KVX_GetClnRunMode(&params, &id), mode);
    QCOMPARE(id, reportId);
  }

  // A value past its buffer is cut, and never inside a character.
  void longValuesAreCutAtACharacterBoundary() {
    const QString euro = QString::fromUtf8("\xE2\x82\xAC");  // three bytes
    // 1021 + 3 = 1024 bytes: the limit falls inside the last character, so all three of its bytes
    // go and 1021 remain.
    QStringList words{"-conf_name", QString(1021, 'a') + euro};
    KVX_ConfigObj params("Params");
    QCOMPARE(Parse(&params, words), 1);
    KVX_Field* field = nullptr;
    QVERIFY(params.GetFieldByName("conf_name", &field));
    QCOMPARE(QByteArray(field->GetValue()), QByteArray(1021, 'a'));

    // 1000 + 1 blank + 100 = 1101 bytes, over the limit only once joined. With one-byte characters
    // the cut lands exactly on the limit.
    words = QStringList{"-host", QString(1000, 'b'), QString(100, 'c')};
    KVX_ConfigObj joined("Params");
    QCOMPARE(Parse(&joined, words), 1);
    QVERIFY(joined.GetFieldByName("host", &field));
    QCOMPARE(static_cast<int>(strlen(field->GetValue())), static_cast<int>(KVX_CLN_MAX_OPTION_VALUE));
    QVERIFY(QByteArray(field->GetValue()).startsWith(QByteArray(1000, 'b') + ' ' + 'c'));
  }

  // The reply bound: whole seconds from 1 to 3600; anything else is refused
  // by name and the default stands.
  void replyTimeoutInWholeSeconds_data() {
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<uint>("ms");
    QTest::addColumn<bool>("refused");
    QTest::newRow("not given") << QStringList{"-host", "h"} << 15000u << false;
    QTest::newRow("one second") << QStringList{"-reply_timeout", "1"} << 1000u << false;
    QTest::newRow("an hour") << QStringList{"-reply_timeout", "3600"} << 3600000u << false;
    QTest::newRow("zero") << QStringList{"-reply_timeout", "0"} << 15000u << true;
    QTest::newRow("past an hour") << QStringList{"-reply_timeout", "3601"} << 15000u << true;
    QTest::newRow("a fraction") << QStringList{"-reply_timeout", "1.5"} << 15000u << true;
    // Given without a value is refused, unlike not given, which takes the default silently.
    QTest::newRow("empty") << QStringList{"-reply_timeout"} << 15000u << true;
    QTest::newRow("negative") << QStringList{"-reply_timeout", "-5"} << 15000u << true;
  }
  void replyTimeoutInWholeSeconds() {
    QFETCH(QStringList, words);
    QFETCH(uint, ms);
    QFETCH(bool, refused);
    KVX_ConfigObj params("Params");
    // A bad timeout doesn't fail the parse; it is refused later, when the bound is read.
    QVERIFY(Parse(&params, words));
    QStringList said;
    // A lambda that captures nothing converts to a plain function pointer, so the list travels
    // through the context argument.
    KVX_SetErrorCallback(
        [](tagKVX_ERROR_DESCR* message, void* context) {
          static_cast<QStringList*>(context)->append(QString::fromUtf8(message->text));
          return 1;
        },
        &said);
    const uint32_t got = KVX_GetClnReplyBoundMs(&params);
    // Removed before the comparisons, since a failing one returns at once and would leave the
    // callback pointing at the dead list.
    KVX_SetErrorCallback(nullptr, nullptr);
    QCOMPARE(got, ms);
    QCOMPARE(said.filter("-reply_timeout").size(), refused ? 1 : 0);
  }
};

QTEST_MAIN(TstClientOptions)
#include "tst_client_options.moc"
