// The command list operations of the window: add, edit, copy, rename,
// export, import, move and delete the server's commands.
#include <QDir>
#include <QFileDialog>
#include <QList>
#include <QTreeWidgetItem>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_FolderLock.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvgui/commands/KVX_SizeDlg.h"
#include "libtrestleui/KVX_DialogOpen.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_VisibleName.h"
#include "libtrestleui/KVX_EntryDlg.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "qvconsole/main/KVX_QuorvellaCln.h"

namespace {

// Command id of a row (column 0) and its name (column 1).
constexpr size_t kNameSize = 260;

const char* const kAddNotDone = "The command was not added";

const char* const kSpecialCharacters =
    "The specified command name contains one\nor more special characters: '\\/.:*?<>\"'.\n";

void Tell(QWidget* parent, const char* text) {
  KVX_DialogRunner::Ask(parent, KVX_DialogRunner::Information, "Message", QString::fromUtf8(text));
}

void RowName(const QTreeWidgetItem* item, char* name) {
  name[0] = 0;
  KVX_StrnCpy(name, KVX_NameCell(item, 1).constData(), kNameSize);
}

// The folder to start a chooser in: the user's, else the system disk.
QString StartFolder() {
  char dir[4096] = {};
  if (!KVX_GetUserDir(dir, sizeof(dir)) && !KVX_GetSystemDisk(dir, sizeof(dir))) return QString();
  return QString::fromUtf8(dir);
}

// Several files of one chooser; a dialog handler (tests) answers with the
// paths one a line.
QStringList ChooseFiles(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) {
  if (KVX_DialogHandler* handler = KVX_DialogHandler::Current())
    return handler->OnFile(KVX_DialogRunner::OpenFile, caption, dir, filter).split('\n', Qt::SkipEmptyParts);
  return QFileDialog::getOpenFileNames(parent, caption, dir, filter, nullptr, QFileDialog::DontUseNativeDialog);
}

}  // namespace

int KVX_QuorvellaCln::IsValidCommandName(const char* name) {
  // The server keeps names to 259 bytes (the entry refuses longer ones by
  // name); a file name's 255 is the export's own concern.
  if (name == nullptr || name[0] == 0) return 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
    if (*p < 0x20 || *p == 0x7F) return 0;
  return strpbrk(name, "\\/.:*?<>\"") == nullptr ? 1 : 0;
}

int KVX_QuorvellaCln::ExportFileName(const char* folder, const char* name, char* file, size_t size) {
  if (size != 0) file[0] = 0;
  // A name that passes the check holds no "/": its file lies in the folder,
  // whatever form the folder has ("/" too, where a plain join would start
  // with "//", a network path).
  if (!IsValidCommandName(name) || !KVX_ValidateFileName(name)) return 0;
  const std::string fileName = std::string(name) + ".xml";
  char joined[4096] = {};
  return KVX_JoinPath(folder, fileName.c_str(), joined, sizeof(joined)) && KVX_NormalizePath(joined, file, size);
}

int KVX_QuorvellaCln::GetSelectedCommand(unsigned long* commandId, char* name) {
  QTreeWidgetItem* item = m_commandsView->currentItem();
  if (item == nullptr || !item->isSelected()) return 0;
  const QVariant id = item->data(0, KVX_CMD_DATA_ROLE);
  if (!id.isValid()) return 0;
  *commandId = id.toUInt();
  RowName(item, name);
  return 1;
}

QList<QTreeWidgetItem*> KVX_QuorvellaCln::SelectedCommandItems() const {
  QList<QTreeWidgetItem*> items;
  for (int i = 0; i < m_commandsView->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = m_commandsView->topLevelItem(i);
    if (item->isSelected() && item->data(0, KVX_CMD_DATA_ROLE).isValid()) items << item;
  }
  return items;
}

int KVX_QuorvellaCln::ClearCommandSelection() {
  m_commandsView->clearSelection();
  m_commandsView->clearFocus();
  return 1;
}

int KVX_QuorvellaCln::SelectCommandItem(unsigned long commandId) {
  ClearCommandSelection();
  for (int i = 0; i < m_commandsView->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = m_commandsView->topLevelItem(i);
    const QVariant id = item->data(0, KVX_CMD_DATA_ROLE);
    if (!id.isValid() || id.toUInt() != commandId) continue;
    item->setSelected(true);
    m_commandsView->setCurrentItem(item);
    m_commandsView->scrollToItem(item);
    m_commandsView->setFocus();
    return 1;
  }
  return 0;
}

int KVX_QuorvellaCln::AskCommandName(const char* title, const char* label, const char* oldName, char* name,
                                     const char* notDone) {
  KVX_EntryDlg dialog(this, title, 0);
  // No length of the entry's own (it would cut a paste to another name): a
  // name longer than the server keeps is refused by name below.
  dialog.AddEntry(label, oldName != nullptr ? oldName : "", 0);
  for (;;) {
    name[0] = 0;
    if (KVX_DialogRunner::Run(dialog) != 1) return 0;
    if (!dialog.TakeData(0, name, kNameSize, "The command name")) continue;
    // The server may have restarted while the entry was open: the name is
    // kept until it can be sent.
    if (LinkForChange(this, notDone) == nullptr) continue;
    if (name[0] == 0) {
      Tell(this, "Command name is missing");
      continue;
    }
    // The entry shows a byte that is no UTF-8 as U+FFFD: taken unchanged,
    // it is the old name still, not a new one made of those marks.
    if (oldName != nullptr && (strcmp(name, oldName) == 0 || QString::fromUtf8(oldName).toUtf8() == name)) {
      Tell(this, "The new command name is identical to the old one.\nEnter a different command name.");
      continue;
    }
    uint32_t status = 0, id = 0;
    if (!m_interface->IsCommandExists(name, &status, &id)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "Cannot communicate with Quorvella server");
      name[0] = 0;
      return 0;
    }
    if (status == 1) {
      Tell(this, "The specified command name already exists.\nEnter a unique command name.");
      continue;
    }
    if (!IsValidCommandName(name)) {
      Tell(this, kSpecialCharacters);
      continue;
    }
    return 1;
  }
}

void KVX_QuorvellaCln::AddCommand() { DoAddCommand(nullptr); }

int KVX_QuorvellaCln::DoAddCommand(KVX_List<unsigned long int>* inputs) {
  if (!CheckConnected() || !LoadServerConfig()) return 0;
  char name[kNameSize];
  if (!AskCommandName("Add New Command", "Command Name:", nullptr, name, kAddNotDone)) return 0;
  KVX_SizeCommand command(&m_serverUser);
  command.SetName(name);
  if (inputs != nullptr) {
    for (auto* item = inputs->GetHead(); item != nullptr; item = item->GetNext()) {
      if (!command.GetInputs()->AddItemToTail(static_cast<uint32_t>(item->GetPayload()), item->GetName())) {
        KVX_REPORT(KVX_LEVEL_ERROR, "KVX_QuorvellaCln::DoAddCommand: Cannot add command input - %s",
                   item->GetName() != nullptr ? item->GetName() : "");
        return 0;
      }
    }
  }
  KVX_SizeDlg dialog(this, &m_serverConfig, &m_serverUser, &m_options, &command, 1);
  dialog.FillDialog(&command);
  do {
    if (KVX_DialogRunner::Run(dialog) != 1) return 0;
  } while (LinkForChange(this, kAddNotDone) == nullptr);
  dialog.UpdateCommand(&command);
  if (m_serviceIsSystem && command.IncludesNetworkLocations()) WarnSystemAccount();
  if (!IsLinkUp()) return 0;
  uint32_t id = 0;
  // A command added before a failing SetCommand stays on the server, empty.
  if (!m_interface->AddCommand(name, &id)) return 0;
  if (!m_interface->SetCommand(id, &command)) {
    const std::string reason = m_interface->GetRefusalReason();
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot save command - %s%s%s", name, reason.empty() ? "" : ". ", reason.c_str());
    UpdateCommandList();
    return 0;
  }
  UpdateCommandList();
  return 1;
}

void KVX_QuorvellaCln::EditCommand() {
  if (!CheckConnected() || !LoadServerConfig()) return;
  unsigned long id = 0;
  char name[kNameSize];
  if (!GetSelectedCommand(&id, name)) {
    // One the server's start set aside is not in use: why, and what is left to do with it.
    QTreeWidgetItem* item = m_commandsView->currentItem();
    if (item != nullptr && item->isSelected() && item->data(0, KVX_SET_ASIDE_ID_ROLE).isValid()) {
      Tell(this, QString("%1 was set aside at the server's start: %2. It stays in the server's profile as it was "
                         "stored, not in use, and cannot be edited; it can be deleted.")
                     .arg(item->text(1), item->text(3))
                     .toUtf8()
                     .constData());
      return;
    }
    Tell(this, "Select a command to edit.");
    return;
  }
  KVX_SizeCommand command(&m_serverUser);
  if (!m_interface->GetCommand(static_cast<uint32_t>(id), &command)) return;
  KVX_SizeDlg dialog(this, &m_serverConfig, &m_serverUser, &m_options, &command, 1);
  dialog.FillDialog(&command);
  // A server that restarted while the editor was open gets the change on a
  // new connection; one still away leaves the editor open with it.
  do {
    if (KVX_DialogRunner::Run(dialog) != 1) return;
  } while (LinkForChange(this, "The command was not saved") == nullptr);
  uint32_t status = 0, taskId = 0;
  if (!m_interface->GetCommandStatus(static_cast<uint32_t>(id), &status, &taskId)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot get command status for - %s", name);
    return;
  }
  int restart = 0;
  if (status == 11 || status == 12) {
    const QMessageBox::StandardButton answer = KVX_DialogRunner::Ask(
        this, KVX_DialogRunner::Warning, "Warning",
        "The command you have requested to save is active.\nWould you like to save and restart the command?",
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, KVX_BOX_NO_DEFAULT);
    if (answer != QMessageBox::Yes && answer != QMessageBox::No) return;
    restart = answer == QMessageBox::Yes;
  }
  dialog.UpdateCommand(&command);
  if (m_serviceIsSystem && command.IncludesNetworkLocations()) WarnSystemAccount();
  if (!IsLinkUp()) return;
  if (!m_interface->SetCommand(static_cast<uint32_t>(id), &command)) {
    // Read before another change of it: said, and opened again on what the
    // server holds now when the user asks.
    if (m_interface->IsStaleCopyRefused()) {
      if (AskOpenAgain("The command was not saved", "the command")) EditCommand();
      return;
    }
    // The server's reason (a report file it may not write there) is said.
    const std::string reason = m_interface->GetRefusalReason();
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot save command - %s%s%s", name, reason.empty() ? "" : ". ", reason.c_str());
    return;
  }
  if (restart) {
    if (!m_interface->StopCommand(static_cast<uint32_t>(id))) return;
    if (!m_interface->StartCommand(static_cast<uint32_t>(id), 1, &taskId)) return;
  }
  ClearCommandSelection();
}

void KVX_QuorvellaCln::CopyCommand() {
  if (!CheckConnected()) return;
  unsigned long id = 0;
  char oldName[kNameSize];
  if (!GetSelectedCommand(&id, oldName)) {
    Tell(this, "Select a command to copy");
    return;
  }
  char name[kNameSize];
  if (!AskCommandName("Copy Command", "New Command Name", oldName, name, "The command was not copied")) return;
  uint32_t newId = 0;
  if (m_interface->CopyCommand(static_cast<uint32_t>(id), name, &newId))
    UpdateCommandList();
  else
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot copy command - %s", oldName);
}

void KVX_QuorvellaCln::RenameCommand() {
  if (!CheckConnected()) return;
  unsigned long id = 0;
  char oldName[kNameSize];
  if (!GetSelectedCommand(&id, oldName)) {
    Tell(this, "Select a command to rename");
    return;
  }
  char name[kNameSize];
  if (!AskCommandName("Rename Command", "New Command Name", oldName, name, "The command was not renamed")) return;
  if (m_interface->RenameCommand(static_cast<uint32_t>(id), name))
    UpdateCommandList();
  else
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot rename command - %s", oldName);
}

void KVX_QuorvellaCln::ExportCommand() {
  if (!CheckConnected() || !LoadServerConfig()) return;
  QList<unsigned long> ids;
  for (QTreeWidgetItem* item : SelectedCommandItems()) ids << item->data(0, KVX_CMD_DATA_ROLE).toUInt();
  if (ids.isEmpty()) {
    Tell(this, "One or more commands to export.");
    return;
  }
  const QString chosen = KVX_DialogRunner::GetExistingDirectory(this, "Select Destination Directory", StartFolder());
  if (chosen.isEmpty()) return;
  char folder[4096] = {};
  if (!KVX_NormalizePath(QDir::cleanPath(chosen).toUtf8().constData(), folder, sizeof(folder))) return;
  KVX_SizeCommand command(&m_serverUser);
  // The file is named after the command. A name that cannot name a file
  // (an analysis's "<path> (<date>)", or a name stored through the web or
  // the command line) is skipped and said so; the others are written.
  QStringList skipped;
  QStringList failed;
  int written = 0;
  for (unsigned long id : ids) {
    if (!IsLinkUp() || !m_interface->GetCommand(static_cast<uint32_t>(id), &command)) return;
    const QString name = KVX_VisibleQText(QString::fromUtf8(command.GetName()));
    char file[4096] = {};
    if (!ExportFileName(folder, command.GetName(), file, sizeof(file))) {
      skipped << name;
      continue;
    }
    uint32_t error = 0;
    if (!command.ExportXml(&m_serverConfig, file, &error)) {
      char reason[260] = "the file cannot be made";
      if (error != 0) KVX_GetErrorDescr(error, reason, sizeof(reason));
      failed << QString("%1 (%2): %3").arg(name, QString::fromUtf8(file), QString::fromUtf8(reason));
      continue;
    }
    ++written;
  }
  if (skipped.isEmpty() && failed.isEmpty()) {
    Tell(this, "Export Successfully Completed");
  } else {
    QString text = QString("%1 of %2 commands exported.").arg(written).arg(ids.size());
    if (!skipped.isEmpty())
      text += "\n\nNot exported, their names cannot name a file (a name holds none of \\ / . : * ? < > \"; "
              "rename the command to export it):\n" +
              skipped.join("\n");
    if (!failed.isEmpty()) text += "\n\nNot exported, the file could not be written:\n" + failed.join("\n");
    KVX_DialogRunner::Ask(this, written > 0 ? KVX_DialogRunner::Warning : KVX_DialogRunner::Critical,
                          written > 0 ? "Warning" : "Error", text);
  }
  ClearCommandSelection();
}

void KVX_QuorvellaCln::ImportCommand() {
  if (!CheckConnected() || !LoadServerConfig()) return;
  const QStringList files = ChooseFiles(this, "Import Commands", StartFolder(), "*.xml");
  if (files.isEmpty()) return;
  KVX_SizeCommand command(&m_serverUser);
  long imported = 0;
  for (const QString& chosen : files) {
    if (!IsLinkUp()) return;
    command.ClearAll();
    char path[4096] = {};
    std::string why;
    // Its actions run where the server runs them: only a command file of the
    // user's own (or root's) that no one else may write is read, as the
    // tool's -execute reads one.
    int fd = -1;
    if (KVX_NormalizePath(chosen.toUtf8().constData(), path, sizeof(path))) {
      KVX_OwnFileRule rule;
      rule.what = "command file";
      fd = KVX_OpenOwnFile(path, rule, &why);
    }
    const int read = fd >= 0 && command.ImportXmlFrom(fd, path, &why);
    if (fd >= 0) ::close(fd);
    if (!read) {
      // A value of the file refused by name is told as the other refusals
      // are, in a warning with the file and the reason.
      if (!why.empty())
        KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Warning",
                              "Cannot load XML command file - " + chosen + ": " + QString::fromUtf8(why.c_str()));
      else
        KVX_REPORT(KVX_LEVEL_ERROR, "Cannot load XML command file - %s", chosen.toUtf8().constData());
      return;
    }
    const char* name = command.GetName();
    uint32_t status = 0, id = 0;
    if (!m_interface->IsCommandExists(name, &status, &id)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "Unable to communicate with Quorvella server.");
      return;
    }
    if (status == 1) {
      KVX_REPORT(KVX_LEVEL_ERROR, "Duplicate command name - %s", name);
      continue;
    }
    if (!IsValidCommandName(name)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "The specified command name contains one\nor more special characters: '\\/.:*?<>\"'.");
      continue;
    }
    if (!m_interface->AddCommand(name, &id)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "Cannot add command - %s%s", name, m_interface->GetRefusalSuffix().c_str());
      return;
    }
    if (!m_interface->SetCommand(id, &command)) {
      // The server's reason, and no empty command left behind.
      const std::string reason = m_interface->GetRefusalSuffix();
      const int removed = m_interface->DeleteCommand(id);
      KVX_REPORT(KVX_LEVEL_ERROR, "Cannot import command - %s%s%s", name, reason.c_str(),
                 removed ? "" : " (the command added for it, without its settings, is still on the server)");
      UpdateCommandList();
      return;
    }
    ++imported;
  }
  char text[260];
  snprintf(text, sizeof(text), "%ld Command%s Imported", imported, imported == 1 ? "" : "s");
  Tell(this, text);
  ClearCommandSelection();
  UpdateCommandList();
}

void KVX_QuorvellaCln::MoveCommandUp() { MoveSelectedCommand(1); }

void KVX_QuorvellaCln::MoveCommandDown() { MoveSelectedCommand(0); }

void KVX_QuorvellaCln::MoveSelectedCommand(int up) {
  if (!CheckConnected()) return;
  unsigned long id = 0;
  char name[kNameSize];
  if (!GetSelectedCommand(&id, name)) {
    Tell(this, "Select a command to move.");
    return;
  }
  const uint32_t commandId = static_cast<uint32_t>(id);
  if (!(up ? m_interface->MoveCommandUp(commandId) : m_interface->MoveCommandDown(commandId))) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot move command - %s", name);
    return;
  }
  UpdateCommandList();
  SelectCommandItem(id);
}

void KVX_QuorvellaCln::DeleteCommand() {
  if (!CheckConnected()) return;
  struct Listed {
    uint32_t id;
    QByteArray name;
    // A command the server's start set aside: id is its stored id.
    bool setAside;
  };
  QList<Listed> listed;
  for (QTreeWidgetItem* item : SelectedCommandItems())
    listed << Listed{item->data(0, KVX_CMD_DATA_ROLE).toUInt(), KVX_NameCell(item, 1), false};
  for (int i = 0; i < m_commandsView->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = m_commandsView->topLevelItem(i);
    if (item->isSelected() && item->data(0, KVX_SET_ASIDE_ID_ROLE).isValid())
      listed << Listed{item->data(0, KVX_SET_ASIDE_ID_ROLE).toUInt(), KVX_NameCell(item, 1), true};
  }
  if (listed.isEmpty()) {
    Tell(this, "Select one or more commands to delete.");
    return;
  }
  const long count = listed.size();
  char text[260];
  snprintf(text, sizeof(text), "Are you sure you want to delete %ld selected command%s?", count,
           count == 1 ? "" : "s");
  // Asked again while the server that went meanwhile cannot be reached.
  do {
    if (KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Warning", QString::fromUtf8(text),
                              QMessageBox::Ok | QMessageBox::Cancel, KVX_BOX_NO_DEFAULT) != QMessageBox::Ok)
      return;
  } while (LinkForChange(this, count == 1 ? "The command was not deleted" : "The commands were not deleted") ==
           nullptr);
  for (const Listed& command : listed) {
    if (!IsLinkUp()) return;
    uint32_t status = 0, taskId = 0;
    // One set aside has no status and never runs: deleted by its stored id.
    if (command.setAside) {
      if (!m_interface->DeleteCommand(command.id)) {
        KVX_REPORT(KVX_LEVEL_ERROR, "Cannot delete command - %s%s", command.name.constData(),
                   m_interface->GetRefusalSuffix().c_str());
        return;
      }
      // Gone from the list the view is filled from until the next poll.
      m_setAsideCommands.erase(std::remove_if(m_setAsideCommands.begin(), m_setAsideCommands.end(),
                                              [&](const KVX_SetAsideRow& row) { return row.id == command.id; }),
                               m_setAsideCommands.end());
      continue;
    }
    if (!m_interface->GetCommandStatus(command.id, &status, &taskId)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "Cannot get command status for - %s", command.name.constData());
      return;
    }
    if (status == 11 || status == 12) m_interface->StopCommand(command.id);
    if (!m_interface->DeleteCommand(command.id)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "Cannot delete command - %s%s", command.name.constData(),
                 m_interface->GetRefusalSuffix().c_str());
      return;
    }
  }
  UpdateCommandList();
}
