/*
 * Checks edge cases of small members of the job, disk, command and class group types with one
 * table. Each row holds a label, a function that builds its own objects and returns what they
 * answer as text, and the text expected. Several answers are joined into one string, so "1100"
 * stands for four results in the order in which the row lists them. The helpers in front of the
 * test cover cases that differ only in a number. A failing row prints its label and the loop goes
 * on with the next.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "libqvmodel/classes/KVX_ClsClassGroup.h"
#include "libqvmodel/commands/KVX_ClsCommand.h"
#include "libqvmodel/config/KVX_NetDiskList.h"
#include "libqvmodel/jobs/KVX_BatchCommand.h"
#include "libqvmodel/jobs/KVX_PeriodicJobs.h"
#include "libqvmodel/jobs/KVX_SpaceMon.h"

namespace {

// Flags and counts pass through here as well, so a yes or no answer becomes 1 or 0 and can be
// joined with others.
std::string N(uint64_t value) { return std::to_string(value); }

// UpdateProcessStatus of a batch command at submitted 4, with completed and
// error counts and a status it had before.
std::string Settle(uint32_t completed, uint32_t errors) {
  KVX_BatchCommand command("b");
  // No outcome computed from the counts uses 11, so a result of 11 means that the update left the
  // status alone.
  command.SetProcessStatus(11);
  command.SetSubmittedTasks(4);
  command.SetCompletedTasks(completed);
  command.SetErrorTasks(errors);
  // The status changes only when completed reaches the 4 submitted. Then 0 errors give 1, 1 error
  // gives 22 and 4 errors give 0. With 5 errors, more than were submitted, no outcome applies and
  // 11 stays, as it does with 3 of 4 completed.
  command.UpdateProcessStatus();
  return N(command.GetProcessStatus());
}

// The rows expect 11, 12 and 14 to count as unfinished and 0, 1, 17, 22 and 24 as finished.
// Finished therefore does not mean successful.
std::string TaskCompleted(uint32_t status) {
  KVX_BatchTask task;
  task.SetProcessStatus(status);
  return N(task.IsCompleted());
}

// A disk is busy when pending (14) or running (11), but not when paused (12).
std::string DiskBusy(uint32_t status) {
  KVX_NetDisk disk;
  disk.SetStatus(status);
  return N(disk.IsBusy());
}

std::string DiskIcon(uint32_t status) {
  KVX_NetDisk disk;
  disk.SetStatus(status);
  return disk.GetStatusIcon();
}

// Works for any command type that has these members, so the rows can show that the same mode gives
// different delays per type: mode 1 yields 1/1 for classification but 5/1 for copy. Mode 3 is
// stored as given, yet both delays are 0.
template <typename Command>
std::string Delays(uint32_t mode) {
  Command command(nullptr);
  command.SetPerfMode(mode);
  return N(command.GetFileDelay()) + "/" + N(command.GetBlockDelay()) + "/" + N(command.GetPerfMode());
}

// The first digit comes from a plain copy command, the second from a classification command whose
// inner copy command holds the flags, so the outer command must take its answer from the inner
// one. Bits 0x2, 0x8 and 0x20 require root; 0x40, 0x80 and 0x400 do not, even when combined.
std::string AdminNeeded(uint32_t flags) {
  KVX_CopyCommand copy(nullptr);
  copy.SetCopyMetaData(flags);
  KVX_ClsCommand cls(nullptr);
  cls.GetCopyCommand()->SetCopyMetaData(flags);
  return N(copy.AreAdminPrivilegesRequired()) + N(cls.AreAdminPrivilegesRequired());
}

// The cases the members' descriptions single out, one row each.
TEST(HeaderMembers, EdgeCases) {
  struct Case {
    const char* what;
    std::function<std::string()> run;
    std::string expected;
  };
  const std::vector<Case> cases = {
      // Periodic jobs and batch commands.
      {"AddCommand twice keeps one item",
       [] {
         KVX_PeriodicJob job("j");
         job.AddCommand(5);
         // The result is kept in a variable because the operands of + may be evaluated in any
         // order. Written inside the return expression, the second add could run after the count
         // is read.
         int second = job.AddCommand(5);
         return N(second) + N(job.GetScheduledCommands()->Count()) + N(job.IsCommandScheduled(5));
       },
       "111"},
      {"DeleteCommand removes it and answers 1 again",
       [] {
         KVX_PeriodicJob job("j");
         job.AddCommand(5);
         int first = job.DeleteCommand(5);
         // Deleting a command that is not there still answers 1, unlike DeleteJob of the job list,
         // which answers 0 for an unknown id.
         int second = job.DeleteCommand(5);
         return N(first) + N(second) + N(job.IsCommandScheduled(5)) + N(job.GetScheduledCommands()->Count());
       },
       "1100"},
      {"DeleteAllCommands on an empty job",
       [] {
         KVX_PeriodicJob job("j");
         return N(job.DeleteAllCommands()) + N(job.GetScheduledCommands()->Count());
       },
       "10"},
      {"UpdateProcessStatus 4 of 4, no errors", [] { return Settle(4, 0); }, "1"},
      {"UpdateProcessStatus 4 of 4, 1 error", [] { return Settle(4, 1); }, "22"},
      {"UpdateProcessStatus 4 of 4, 4 errors", [] { return Settle(4, 4); }, "0"},
      {"UpdateProcessStatus 4 of 4, 5 errors keeps the status", [] { return Settle(4, 5); }, "11"},
      {"UpdateProcessStatus 3 of 4 keeps the status", [] { return Settle(3, 0); }, "11"},
      {"IsCompleted pending", [] { return TaskCompleted(14); }, "0"},
      {"IsCompleted paused", [] { return TaskCompleted(12); }, "0"},
      {"IsCompleted running", [] { return TaskCompleted(11); }, "0"},
      {"IsCompleted aborted", [] { return TaskCompleted(24); }, "1"},
      {"IsCompleted canceled, failed, done, with errors",
       [] { return TaskCompleted(17) + TaskCompleted(0) + TaskCompleted(1) + TaskCompleted(22); }, "1111"},
      {"host and job lookups are case-sensitive",
       [] {
         KVX_BatchCommand command("b");
         command.AddHost("Alpha", nullptr);
         KVX_PeriodicJobs jobs;
         jobs.AddJobA("Nightly", nullptr);
         return N(command.IsHostExists("alpha")) + N(command.IsHostExists("Alpha")) +
                N(jobs.IsJobExists("nightly")) + N(jobs.IsJobExists("Nightly"));
       },
       "0101"},
      // Monitors and disks.
      {"IsBusy paused", [] { return DiskBusy(12); }, "0"},
      {"IsBusy pending", [] { return DiskBusy(14); }, "1"},
      {"IsBusy running", [] { return DiskBusy(11); }, "1"},
      {"status icon 26", [] { return DiskIcon(26); }, ":/images/ready_16px.png"},
      {"status icon 27", [] { return DiskIcon(27); }, ":/images/idle_16px.png"},
      {"status icon 22", [] { return DiskIcon(22); }, ":/images/ask_16px.png"},
      {"status icon 0", [] { return DiskIcon(0); }, ":/images/error_16px.png"},
      {"status icon 11", [] { return DiskIcon(11); }, ":/images/bar_16px.png"},
      {"GetDiskNoCase finds what GetDisk by name does not",
       [] {
         KVX_NetDiskList disks;
         auto* disk = new KVX_NetDisk();
         // The stored name differs from the one searched for only in case, so the two lookups must
         // disagree.
         disk->SetShareName("//Server/Share");
         disks.AddDisk(disk);
         return N(disks.GetDiskNoCase("//server/SHARE", nullptr)) + N(disks.GetDisk("//server/SHARE", nullptr));
       },
       "10"},
      {"GetActionCount follows the action list",
       [] {
         KVX_SpaceMon monitor;
         monitor.AddAction(new KVX_SpaceMonAction());
         monitor.AddAction(new KVX_SpaceMonAction());
         KVX_SpaceMonAction* removed = nullptr;
         // The action is removed through the list, not through the monitor. A counter kept by the
         // monitor would still say 2, so the count has to come from the list.
         monitor.GetActionList()->DeleteItem(0u, &removed);
         // The removed action comes back through the out pointer, and the test disposes of it
         // itself.
         removed->Destroy();
         return N(monitor.GetActionCount()) + N(monitor.GetActionList()->Count());
       },
       "11"},
      // File-operation commands (file delay / block delay / mode).
      {"SetPerfMode(1) classification", [] { return Delays<KVX_ClsCommand>(1); }, "1/1/1"},
      {"SetPerfMode(1) copy", [] { return Delays<KVX_CopyCommand>(1); }, "5/1/1"},
      {"SetPerfMode(2) delete", [] { return Delays<KVX_DelCommand>(2); }, "50/20/2"},
      {"SetPerfMode(3) keeps the mode, no delays", [] { return Delays<KVX_CopyCommand>(3); }, "0/0/3"},
      {"SetVerify(0) clears only its bit",
       [] {
         KVX_CopyCommand copy(nullptr);
         // The flags add up to 0x4C1. Clearing the verify bit, 0x80, leaves 0x441, and the
         // progress and compressed settings must still read as on.
         copy.SetCopyMetaData(0x40 | 0x80 | 0x400 | 0x1);
         copy.SetVerify(0);
         return N(copy.GetCopyMetaData()) + N(copy.GetShowProgress()) + N(copy.IsCompressedCopy());
       },
       N(0x441) + "11"},
      {"progress, verify and compressed bits need no root", [] { return AdminNeeded(0x40 | 0x80 | 0x400); }, "00"},
      {"bit 0x8 needs root", [] { return AdminNeeded(0x8); }, "11"},
      {"bits 0x2 and 0x20 need root", [] { return AdminNeeded(0x2) + AdminNeeded(0x20); }, "1111"},
      {"GetInputCounts: two directories and one other input",
       [] {
         KVX_DelCommand del(nullptr);
         del.AddInputDir("/a");
         del.GetInputs()->AddItemToTail(2u, "/b");
         del.AddInputDir("/c");
         // Both start at 9, a value no correct count gives here, so an output that is not written
         // shows up.
         uint32_t dirs = 9, others = 9;
         del.GetInputCounts(&dirs, &others);
         return N(dirs) + N(others);
       },
       "21"},
      {"GetProcessModeName 4, 9 and 10",
       [] {
         // The first name is made a std::string because two plain character pointers cannot be
         // added. Mode 10 yields INV in place of a mode name.
         return std::string(KVX_ClsCommand::GetProcessModeName(4)) + "," + KVX_ClsCommand::GetProcessModeName(9) +
                "," + KVX_ClsCommand::GetProcessModeName(10);
       },
       "MOVE-AND-LINK,ZIP-MOVE,INV"},
      // Classification groups.
      {"GetTotalClassCount: 2 + (3) + (1 + (4))",
       [] {
         // The vector gets its full size at once, so the addresses handed to AddClass stay valid.
         // It is declared before the top group and therefore outlives it.
         std::vector<KVX_ClsClass> classes(10);
         for (size_t i = 0; i < classes.size(); ++i) classes[i].SetClassName(("c" + N(i)).c_str());
         KVX_ClsClassGroup top("top");
         auto* first = new KVX_ClsClassGroup("first");
         auto* second = new KVX_ClsClassGroup("second");
         auto* inner = new KVX_ClsClassGroup("inner");
         // The subgroups are attached while still empty and filled afterwards, so the total has to
         // reflect their current contents, not those at the time of AddGroup.
         top.AddGroup(first);
         top.AddGroup(second);
         second->AddGroup(inner);
         // Hands out each class once: c0 and c1 go to top, c2 to c4 to first, c5 to second, and c6
         // to c9 to inner.
         size_t next = 0;
         for (int i = 0; i < 2; ++i) top.AddClass(&classes[next++]);
         for (int i = 0; i < 3; ++i) first->AddClass(&classes[next++]);
         second->AddClass(&classes[next++]);
         for (int i = 0; i < 4; ++i) inner->AddClass(&classes[next++]);
         // The total is 2 + 3 + 1 + 4 = 10. The search goes down through nested groups, so top
         // finds c9 two levels below. It does not go up: inner does not know c0, which belongs to
         // top. The unknown name c10 and a null name answer 0.
         return N(top.GetTotalClassCount()) + "," + N(top.IsClassInGroup("c9")) + N(top.IsClassInGroup("c1")) +
                N(top.IsClassInGroup("c10")) + N(top.IsClassInGroup(nullptr)) + N(inner->IsClassInGroup("c0"));
       },
       "10,11000"},
      {"SetClassName(\"\") clears the name",
       [] {
         KVX_ClsClass cls;
         cls.SetClassName("Images");
         // The name is filled first, so that an empty string which the setter ignored would leave
         // "Images" behind. The brackets make the empty result visible.
         cls.SetClassName("");
         return std::string("[") + cls.GetClassNameA() + "]";
       },
       "[]"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.run(), c.expected) << c.what;
}

}  // namespace
