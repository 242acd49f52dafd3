#include "libtrestleui/KVX_FileOpDlg.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include "libplinth/KVX_FolderLock.h"
#include "libplinth/KVX_ProgressObjEx.h"
#include "libplinth/KVX_Time.h"
#include "libplinth/KVX_Volumes.h"
#include "libtrestleui/KVX_ProgressDlg.h"

#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "libtrestleui/KVX_GuiUtil.h"

namespace {
constexpr int kMaxStreams = 64;
constexpr int kMaxScanThreads = 32;
// How long the destination field rests before its folder is looked at.
constexpr int kSettleMs = 600;
// How long OK waits for a hold without a window before it shows one.
constexpr int kGraceMs = 1500;

uint64_t MonotonicMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}
}  // namespace

KVX_FileOpDlg::KVX_FileOpDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options,
                             const char* title, uint32_t flags)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_config(config),
      m_user(user),
      m_options(options),
      m_flags(flags) {
  setModal(true);
  setWindowTitle(KVX_VisibleQText(QString::fromUtf8(title != nullptr ? title : "")));
  m_body = new QVBoxLayout(this);
  m_body->setSpacing(8);
  m_statusLabel = new KVX_StatusLabel(this);
  m_statusLabel->setMinimumHeight(32);
  m_body->addWidget(m_statusLabel);
  auto* columns = new QHBoxLayout();
  columns->setSpacing(10);
  for (auto*& column : m_columns) {
    column = new QVBoxLayout();
    column->setSpacing(8);
    columns->addLayout(column, 1);
  }
  m_body->addLayout(columns, 1);
}

KVX_FileOpDlg::~KVX_FileOpDlg() = default;

void KVX_FileOpDlg::SetStatusString(uint32_t kind, const char* text) { m_statusLabel->SetStatusString(kind, text); }

QFormLayout* KVX_FileOpDlg::AddGroup(const char* title, int column) {
  auto* group = new QGroupBox(QString::fromUtf8(title), this);
  auto* form = new QFormLayout(group);
  form->setLabelAlignment(Qt::AlignLeft);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  form->setVerticalSpacing(4);
  m_columns[column == 1 ? 1 : 0]->addWidget(group);
  return form;
}

void KVX_FileOpDlg::AddSpeedGroup(int scanThreads, int column) {
  QFormLayout* form = AddGroup("Performance", column);
  m_streams = new QSpinBox(this);
  m_streams->setObjectName("streams");
  m_streams->setRange(1, kMaxStreams);
  form->addRow("Parallel streams:", m_streams);
  if (scanThreads) {
    m_scanThreads = new QSpinBox(this);
    m_scanThreads->setObjectName("scanThreads");
    m_scanThreads->setRange(1, kMaxScanThreads);
    form->addRow("Scanner threads:", m_scanThreads);
  }
  m_perfMode = new QComboBox(this);
  m_perfMode->setObjectName("perfMode");
  m_perfMode->addItem("Full speed", 0u);
  m_perfMode->addItem("Reduced (5 ms pause a file)", 1u);
  m_perfMode->addItem("Background (50 ms pause a file)", 2u);
  form->addRow("Speed:", m_perfMode);
}

void KVX_FileOpDlg::FillSpeed(uint32_t streams, uint32_t scanThreads, uint32_t perfMode) {
  if (m_streams != nullptr) m_streams->setValue(static_cast<int>(streams == 0 ? 1 : streams));
  if (m_scanThreads != nullptr) m_scanThreads->setValue(static_cast<int>(scanThreads == 0 ? 1 : scanThreads));
  if (m_perfMode != nullptr) {
    const int at = m_perfMode->findData(perfMode);
    m_perfMode->setCurrentIndex(at < 0 ? 0 : at);
  }
}

void KVX_FileOpDlg::ReadSpeed(uint32_t* streams, uint32_t* scanThreads, uint32_t* perfMode) const {
  if (streams != nullptr && m_streams != nullptr) *streams = static_cast<uint32_t>(m_streams->value());
  if (scanThreads != nullptr && m_scanThreads != nullptr) *scanThreads = static_cast<uint32_t>(m_scanThreads->value());
  if (perfMode != nullptr && m_perfMode != nullptr) *perfMode = m_perfMode->currentData().toUInt();
}

QLineEdit* KVX_FileOpDlg::AddDirectoryField(QFormLayout* form, const char* label, const char* objectName) {
  auto* row = new QHBoxLayout();
  auto* edit = new QLineEdit(this);
  edit->setObjectName(objectName);
  edit->setMinimumWidth(240);
  row->addWidget(edit, 1);
  auto* browse = new KVX_ToolButton(this, 28, "...");
  browse->setObjectName(QString::fromUtf8(objectName) + "Browse");
  connect(browse, &QToolButton::clicked, this, [this, edit]() {
    const QString dir = KVX_DialogRunner::GetExistingDirectory(this, "Select Directory", edit->text());
    if (!dir.isEmpty()) edit->setText(dir);
  });
  row->addWidget(browse);
  form->addRow(QString::fromUtf8(label), row);
  // Says whose folder the field leads to, once held.
  m_holdLabel = new QLabel(this);
  m_holdLabel->setObjectName(QString::fromUtf8(objectName) + "Holds");
  m_holdLabel->setWordWrap(true);
  form->addRow("", m_holdLabel);
  m_destField = edit;
  // A destination is held when it is chosen: what the run writes into is
  // that folder, not whatever is renamed onto its name before OK. Held once
  // the typing settles (or at OK), never on this thread: a path on a mount
  // that does not answer leaves the window as it was.
  m_holdTimer = new QTimer(this);
  m_holdTimer->setObjectName(QString::fromUtf8(objectName) + "Settle");
  m_holdTimer->setSingleShot(true);
  m_holdTimer->setInterval(kSettleMs);
  connect(m_holdTimer, &QTimer::timeout, this, [this] { StartHold(m_destField->text()); });
  connect(edit, &QLineEdit::textChanged, this, [this](const QString&) {
    m_chosenDest.reset();
    m_attempt.reset();
    m_holdError = 0;
    m_holdLabel->clear();
    m_holdTimer->start();
  });
  return edit;
}

struct KVX_FileOpDlg::HoldAttempt {
  // The wait window's rows, and its bound: the window closes by itself
  // once the hold ended or the bound passed.
  class Wait : public KVX_ProgressObjEx {
   public:
    explicit Wait(HoldAttempt* owner) : m_owner(owner) {}
    uint32_t GetProcessStatus() override {
      return m_owner->ended.load() || MonotonicMs() >= deadline ? kEnded : kRunning;
    }
    int IsReady() override { return GetProcessStatus() != kRunning ? 1 : 0; }
    const char* GetStatusStringEx() override { return "Destination Folder"; }
    uint64_t GetStartTime() override { return start; }
    uint64_t deadline = 0;
    uint64_t start = 0;

   private:
    HoldAttempt* m_owner;
  };
  static constexpr uint32_t kRunning = 11;
  static constexpr uint32_t kEnded = 22;

  QString text;
  std::string path;
  std::string folder;  // path absolute and normal
  // The file system the path lies on by its names ("" when the mount
  // table could not be read) and its mount point.
  std::string device;
  std::string mountPoint;
  QPointer<KVX_FileOpDlg> window;
  std::shared_ptr<KVX_SafePath> held = std::make_shared<KVX_SafePath>();
  std::atomic<int> ended{0};
  uint32_t error = 0;  // written before ended
  Wait wait{this};
};

namespace {

// Looks at destination folders: each runs on a thread of its own, which a
// file system that does not answer keeps until it does. Bounded where the
// threads stay, not for all alike:
// - a folder has one look under way at a time: chosen again while its
//   earlier look (one the user gave up on included) has not answered, it
//   waits for that look instead of taking another thread;
// - a device (the file system of the folder's path, by the mount table) has
//   at most kMaxLooksPerDevice looks under way; more wait for one to end;
// - the process has at most g_maxLooksUnderWay: past that no look is
//   started on any device, however many stop answering.
// A look that waits is given up at OK as a folder that does not answer;
// folders on file systems that answer are never held up by those that do
// not. Kept on the GUI thread only.
constexpr size_t kMaxLooksPerDevice = 4;
struct DeviceLooks {
  std::multiset<std::string> underWay;  // the folders looked at
  std::deque<std::weak_ptr<KVX_FileOpDlg::HoldAttempt>> waiting;
};
std::map<std::string, DeviceLooks>& LooksByDevice() {
  static auto* looks = new std::map<std::string, DeviceLooks>();  // never destroyed: threads may outlive main
  return *looks;
}
int g_looksUnderWay = 0;
int g_maxLooksUnderWay = 32;
std::atomic<int> g_holdBoundMs{10000};

QString LookingText() { return QString("Looking at the destination folder ..."); }

}  // namespace

void KVX_FileOpDlg::SetHoldBound(int milliseconds) { g_holdBoundMs = milliseconds > 0 ? milliseconds : 1; }
int KVX_FileOpDlg::GetHoldBound() { return g_holdBoundMs.load(); }
void KVX_FileOpDlg::SetMaxLooksUnderWay(int looks) { g_maxLooksUnderWay = looks > 0 ? looks : 1; }
int KVX_FileOpDlg::GetLooksUnderWay() { return g_looksUnderWay; }

int KVX_FileOpDlg::StartHold(const QString& text) {
  m_holdTimer->stop();
  if (m_attempt && m_attempt->text == text) return 1;
  if (text.trimmed().isEmpty()) {
    m_attempt.reset();
    return 1;
  }
  auto attempt = std::make_shared<HoldAttempt>();
  attempt->text = text;
  attempt->path = text.trimmed().toUtf8().toStdString();
  attempt->folder = KVX_SafePath::AbsoluteNormal(attempt->path.c_str());
  attempt->window = this;
  tagKVX_MOUNT_OF mount;
  uint32_t error = 0;
  if (KVX_MountOf(attempt->folder, &mount, &error)) {
    attempt->device = mount.device;
    attempt->mountPoint = mount.point;
  }
  DeviceLooks& looks = LooksByDevice()[attempt->device];
  if (looks.underWay.count(attempt->folder) != 0 || looks.underWay.size() >= kMaxLooksPerDevice) {
    looks.waiting.erase(std::remove_if(looks.waiting.begin(), looks.waiting.end(),
                                       [](const std::weak_ptr<HoldAttempt>& w) { return w.expired(); }),
                        looks.waiting.end());
    looks.waiting.push_back(attempt);
    m_attempt = attempt;
    m_holdLabel->setText(KVX_VisibleQText(
        QString("The file system at %1 has not answered earlier looks yet; this folder is looked at once it does.")
            .arg(QString::fromUtf8(attempt->mountPoint.empty() ? "?" : attempt->mountPoint.c_str()))));
    return 1;
  }
  if (g_looksUnderWay >= g_maxLooksUnderWay || !LaunchHold(attempt)) {
    if (looks.underWay.empty() && looks.waiting.empty()) LooksByDevice().erase(attempt->device);
    m_attempt.reset();
    m_holdLabel->setText("Too many earlier destinations still do not answer; no other is looked at now.");
    return 0;
  }
  m_attempt = attempt;
  m_holdLabel->setText(LookingText());
  return 1;
}

int KVX_FileOpDlg::LaunchHold(const std::shared_ptr<HoldAttempt>& attempt) {
  try {
    std::thread([attempt] {
      attempt->error = attempt->held->HoldDest(attempt->path.c_str()) ? 0 : attempt->held->GetError();
      attempt->ended = 1;
      QMetaObject::invokeMethod(qApp, [attempt] { LookEnded(attempt); }, Qt::QueuedConnection);
    }).detach();
  } catch (const std::system_error&) {
    return 0;
  }
  LooksByDevice()[attempt->device].underWay.insert(attempt->folder);
  ++g_looksUnderWay;
  return 1;
}

void KVX_FileOpDlg::LookEnded(const std::shared_ptr<HoldAttempt>& attempt) {
  --g_looksUnderWay;
  DeviceLooks& looks = LooksByDevice()[attempt->device];
  looks.underWay.erase(looks.underWay.find(attempt->folder));
  if (attempt->window) attempt->window->HoldEnded(attempt);
  // The device answered one: the looks waited for go next, in turn.
  for (auto at = looks.waiting.begin();
       at != looks.waiting.end() && looks.underWay.size() < kMaxLooksPerDevice && g_looksUnderWay < g_maxLooksUnderWay;) {
    const std::shared_ptr<HoldAttempt> next = at->lock();
    if (!next || !next->window || next->window->m_attempt != next) {
      at = looks.waiting.erase(at);
      continue;
    }
    if (looks.underWay.count(next->folder) != 0) {
      ++at;
      continue;
    }
    at = looks.waiting.erase(at);
    if (LaunchHold(next)) {
      next->window->m_holdLabel->setText(LookingText());
    } else {
      next->error = EAGAIN;
      next->ended = 1;
      next->window->HoldEnded(next);
    }
  }
  if (looks.underWay.empty() && looks.waiting.empty()) LooksByDevice().erase(attempt->device);
}

void KVX_FileOpDlg::HoldEnded(const std::shared_ptr<HoldAttempt>& attempt) {
  if (attempt != m_attempt) return;
  if (m_holdLoop != nullptr) m_holdLoop->quit();
  m_holdError = attempt->error;
  if (attempt->error == 0) {
    m_chosenDest = attempt->held;
    const uid_t owner = attempt->held->GetHeldOwner();
    m_holdLabel->setText(KVX_VisibleQText(QString("Holds the folder of user %1.")
                                              .arg(QString::fromUtf8(KVX_UserNameOf(owner).c_str()))));
  } else {
    m_chosenDest.reset();
    m_holdLabel->setText(attempt->error == ENOENT ? QString("No folder there yet.")
                                                  : KVX_VisibleQText(QString::fromUtf8(
                                                        attempt->held->GetRefusal().c_str())));
  }
}

int KVX_FileOpDlg::FinishHold() {
  if (m_destField == nullptr) return 1;
  const QString text = m_destField->text();
  if (text.trimmed().isEmpty()) return 1;
  if (!StartHold(text))
    return Refuse("Too many earlier destination folders still do not answer; try again later.");
  const std::shared_ptr<HoldAttempt> attempt = m_attempt;
  // One bound for both waits below.
  const uint64_t deadline = MonotonicMs() + static_cast<uint64_t>(g_holdBoundMs.load());
  if (!attempt->ended.load()) {
    // A folder that answers at once needs no wait window: the window's own
    // events go on meanwhile, and the hold's end stops the wait.
    QEventLoop settle;
    QTimer grace;
    grace.setSingleShot(true);
    connect(&grace, &QTimer::timeout, &settle, &QEventLoop::quit);
    m_holdLoop = &settle;
    grace.start(std::min(kGraceMs, g_holdBoundMs.load()));
    if (!attempt->ended.load()) settle.exec();
    m_holdLoop = nullptr;
  }
  if (!attempt->ended.load()) {
    attempt->wait.start = KVX_GetAbsTime();
    attempt->wait.deadline = deadline;
    const unsigned long seconds = static_cast<unsigned long>((g_holdBoundMs.load() + 999) / 1000);
    const std::string words = "Waiting for the destination folder to answer; it is given up after " +
                              std::to_string(seconds) + " second" + KVX_PluralS(seconds) + " ...";
    attempt->wait.SetStatusString(words.c_str());
    KVX_ProgressDlg wait(this, &attempt->wait, 1, 1);
    wait.HideTotals();
    if (wait.StartProcess()) KVX_DialogRunner::Run(wait);
  }
  // Retyped while it waited: the new text is held and judged at the next OK.
  if (m_destField->text() != text) return 0;
  if (!attempt->ended.load()) {
    const QByteArray message =
        QString("The destination folder does not answer:\n%1\n\nNothing was started.").arg(text.trimmed()).toUtf8();
    return Refuse(message.constData());
  }
  HoldEnded(attempt);
  return 1;
}

std::shared_ptr<KVX_SafePath> KVX_FileOpDlg::HeldDestFor(const QString& text) {
  const QByteArray path = text.trimmed().toUtf8();
  if (path.isEmpty()) return nullptr;
  if (m_chosenDest && m_chosenDest->GetHeldPath() == KVX_SafePath::AbsoluteNormal(path.constData()))
    return m_chosenDest;
  return nullptr;
}

QComboBox* KVX_FileOpDlg::AddBufferField(QFormLayout* form, const char* label) {
  auto* combo = new QComboBox(this);
  combo->setObjectName("bufferSize");
  for (uint32_t kb : {64u, 256u, 1024u, 4096u, 16384u})
    combo->addItem(kb >= 1024 ? QString("%1 MB").arg(kb / 1024) : QString("%1 KB").arg(kb), kb * 1024u);
  form->addRow(QString::fromUtf8(label), combo);
  return combo;
}

void KVX_FileOpDlg::SelectBuffer(QComboBox* combo, uint32_t bytes) {
  if (combo->findData(bytes) < 0) combo->addItem(QString("%1 bytes").arg(bytes), bytes);
  SelectData(combo, bytes);
}

QComboBox* KVX_FileOpDlg::AddLevelField(QFormLayout* form) {
  auto* combo = new QComboBox(this);
  combo->setObjectName("level");
  for (uint32_t level = 0; level <= 9; ++level) {
    const QString text = level == 0   ? QString("0 - Store only")
                         : level == 1 ? QString("1 - Fastest")
                         : level == 6 ? QString("6 - Normal")
                         : level == 9 ? QString("9 - Smallest")
                                      : QString::number(level);
    combo->addItem(text, level);
  }
  form->addRow("Compression level:", combo);
  return combo;
}

void KVX_FileOpDlg::SelectData(QComboBox* combo, uint32_t value) {
  const int at = combo->findData(value);
  combo->setCurrentIndex(at < 0 ? 0 : at);
}

void KVX_FileOpDlg::AddButtons() {
  for (auto* column : m_columns) column->addStretch();
  auto* row = new QHBoxLayout();
  row->addStretch();
  KVX_AddOkCancelButtons(this, row, "OK", &m_ok, &m_cancel);
  m_body->addLayout(row);
}

int KVX_FileOpDlg::Refuse(const char* text) {
  KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Warning", QString::fromUtf8(text));
  return 0;
}

void KVX_FileOpDlg::accept() {
  if (FinishHold() && CheckFields()) QDialog::accept();
}
