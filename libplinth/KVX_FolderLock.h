#pragma once
// One process at a time on a folder, held while the object lives (the
// kernel lets it go when the process ends, however it ends).
//
// The guard is an exclusive flock on the file "<folder>/<name>", a regular
// file of this process's user, 0600, never followed, in a folder no other
// user may write: no other user can open, make, replace or remove it, so no
// other user can take the lock and keep the holder from starting. The holder
// also takes an flock on the folder itself, so that a lock file removed by a
// clean-up does not let a second holder in: a folder lock held by a process
// of this user refuses the next one. One that another user took (any user
// who can open the folder can) is passed over with a warning; a process of
// this user that holds a lock and has the folder open is then the holder
// all the same, found through the kernel's lists. A holder looks at its lock
// file while it runs (IsStillHeld): a file removed or replaced meanwhile is
// said, and the holder stops writing there. The holder writes its process
// id into the file; who holds a lock is read from the kernel's list of
// locks, never from the file.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class KVX_FolderLock {
 public:
  KVX_FolderLock() = default;
  ~KVX_FolderLock();
  KVX_FolderLock(const KVX_FolderLock&) = delete;
  KVX_FolderLock& operator=(const KVX_FolderLock&) = delete;

  // Takes the lock without waiting; the folder must exist. 1 when held (also
  // when this object held it already). 0 with *error EWOULDBLOCK and *holder
  // the process id that holds it (0 when none could be found), else with the
  // errno code, KVX_ERR_NOT_REGULAR (a link or special file at the lock
  // file's name) or KVX_ERR_NOT_OWNER (another user's file there). A
  // refused lock writes nothing.
  int Acquire(const char* folder, const char* name, uint32_t* holder, uint32_t* error);
  // Asks what Acquire would answer, and makes nothing: no lock file is made
  // and none written; a lock taken to ask is let go at once. 1 when free.
  static int Probe(const char* folder, const char* name, uint32_t* holder, uint32_t* error);
  void Release();
  // Lets go of a folder no longer used: as Release, and the lock file goes
  // too when this object made it and it is still the file held. One it
  // found there (an earlier holder's, anyone's) stays.
  void Leave();
  int IsHeld() const { return m_fileFd >= 0 ? 1 : 0; }
  // The folder as given to Acquire.
  const std::string& GetFolder() const { return m_folder; }
  // 1 while the folder's name still leads to the folder locked and the lock
  // file's name to the file held (or nothing is held). 0 with *why saying
  // what became of them ("the lock file /x/qvserver.lock was removed").
  int IsStillHeld(std::string* why) const;
  // 1 when the lock is held on the folder that path names now (one folder
  // under two names included).
  int IsFolder(const char* path) const;
  // Hands the lock over to other (whose own lock, if any, goes).
  void MoveTo(KVX_FolderLock* other);

  // The process that holds an flock on the file or folder open as fd, from
  // the kernel's list of locks: its id, or 0 when none could be found.
  static uint32_t FindHolder(int fd);
  // The user of a process ("root", or its number), "" when it is gone.
  static std::string ProcessUser(uint32_t pid, uint32_t* uid);
  // A process of this user but this one that holds an flock on the device
  // of the folder open as dirFd and has that folder open: a holder whose
  // lock file went. 0 when there is none.
  static uint32_t FindHolderOfFolder(int dirFd);

 private:
  int m_fileFd = -1;
  int m_dirFd = -1;
  // Only asking (Probe): nothing is made or written.
  int m_probe = 0;
  // The lock file was made by this object's Acquire.
  int m_made = 0;
  std::string m_folder;
  std::string m_name;
};

// Who besides its owner may write a folder: "other users", or, when only
// its group may, that group ("group staff"): the administrator then knows
// whom to ask, and whose membership matters.
struct stat;
std::string KVX_FolderWriters(const struct stat& st);
// A user's name ("root"), or his number when he has none.
std::string KVX_UserNameOf(uid_t uid);

// Whether a folder may hold what the server keeps: 1 when it is a folder of
// this process's user that no other user may write, and every folder above
// it, from "/" down, both as named and where its links lead, is owned by
// root or this user and writable by others only with the sticky bit (a link
// on the way is root's or this user's): nobody else can move it away or put
// another folder at its name. 0 with *why saying what is wrong ("<folder>
// is owned by user nobody, not by root (mode 0700)", "<folder> is writable
// by other users (mode 1777)", "<folder> lies in /srv/shared, which other
// users may write (mode 0777)", "... which group staff may write (mode
// 0770)" when only its group may, or why it cannot be looked at).
int KVX_CheckOwnFolder(const char* folder, std::string* why);
// The one judge of a folder setting (the data folder, the reports folder),
// asked before anything is made there: the way to folder, an absolute path,
// is judged as KVX_CheckOwnFolder judges it, every part as named and every
// link on the way with where it leads, as far as it is there; the folder
// itself, when there, as well. 1 when a folder made there by this user (or
// the one there) may hold the server's files, *exists saying whether it is
// there; 0 with *why (a relative path: "\"x\" is no absolute path").
int KVX_CheckFolderSetting(const char* folder, int* exists, std::string* why);
// The one judge of a program's data folder as resolved (QUORVELLA_HOME, or
// the default), asked by the server and the tool alike before anything is
// made or read there: an absolute path whose way passes
// KVX_CheckFolderSetting. 0 with *why ("the data folder /srv/g/home is
// writable by group staff (mode 2775).").
int KVX_CheckDataFolder(const char* root, std::string* why);
// The same judge for a file a setting names (a post-analysis action's
// report, a command's "Always Save" file), asked when it is set and again
// just before it is written: the folder the file goes to is judged as a
// folder setting, and a link at its name (root's or this user's; another
// user's is refused) is followed and judged where it leads; that folder is
// none of the program's reserved folders (KVX_SetReservedFolders). A path that
// names a folder (one is there, or it ends in '/') is that folder, which
// gets a made-up name. A relative path is taken from the working folder.
// 1 with *target the path to write, the links at its name followed (a
// folder's ends in '/'); else 0 with *why ("/srv/open is writable by other
// users (mode 0777)", "/srv/x/out.html is a file of user nobody").
int KVX_CheckFileSetting(const char* path, std::string* target, std::string* why);
// The folders of this program that no file a setting names may lead into
// (a server's data folder, reports folder and log folders), each with what
// it is ("the data folder"): KVX_CheckFileSetting refuses a file whose
// folder is one of them or lies in one, by whatever name it is reached
// (compared as the kernel reaches them, by device and inode). The program
// sets them again whenever they change; none by default.
void KVX_SetReservedFolders(const std::vector<std::pair<std::string, std::string>>& folders);
// 1 when folder, as the kernel reaches it now, is none of the reserved
// folders (and of extra, when given) and lies in none of them; else 0 with
// *why ("/srv/q/out.html lies in the data folder /srv/q"). subject names
// the file in *why.
int KVX_JudgeReservedFolder(const char* folder, const char* subject, std::string* why,
                            const std::vector<std::pair<std::string, std::string>>* extra = nullptr);
// The judge of a file whose content the program acts on as its user (a
// command file, whose actions then run as this user). KVX_OpenOwnFolder:
// folder as KVX_CheckOwnFolder accepts it, held: an O_RDONLY|O_DIRECTORY
// descriptor whose folder is the one judged (owner and mode taken again
// through it), or -1 with *why ("/srv/in is writable by group staff (mode
// 2775)"). KVX_OpenOwnFileAt: name in the folder held as dirFd, opened for
// reading (never waited on) and judged through that descriptor: a regular
// file of root's or this user's that no one else may write, reached by no
// link of another user's; -1 with *why ("it is a file of user bob; ...").
int KVX_OpenOwnFolder(const char* folder, std::string* why);
int KVX_OpenOwnFileAt(int dirFd, const char* name, std::string* why);
// The one opener of a lock file that processes of this user flock beside a
// file of theirs (the known servers' lock): path opened for reading and
// writing, made (0600) when missing, never through a link at its name,
// never waited on, and judged through that descriptor as a regular file of
// root's or this user's that no one else may write. The descriptor, or -1
// with *why ("/home/a/.q/known_servers.lock is a link (to /tmp/x); a lock
// file is used only as the file itself, never through a link").
int KVX_OpenOwnLockFile(const char* path, std::string* why);
// The one judge of every other file the program reads as its user's own
// will (a password or other secret, a pattern file, an import, a file an
// action's program is handed): path, taken from the working folder when
// relative, is opened once for reading through its folder held: the way
// to that folder is judged as KVX_CheckOwnFolder judges a way, the folder
// itself is root's or this user's and no one else may write it (sticky or
// not), and the file is opened there with no link followed at its name
// (never waited on: O_NONBLOCK) and judged through that descriptor: a
// regular file of root's or this user's that no one else may write; a
// secret also one no one else may read (unless its folder lets no one but
// its owner in, and it has no other name), and no more than maxBytes when
// a bound is given. The descriptor, or -1 with *why ("/srv/g/apw is a file
// of user bob (mode 0644); only a password file of your own or of root's
// is read", "/srv/g/apw is a FIFO, not a regular file").
struct KVX_OwnFileRule {
  const char* what;        // what the file is read as: "password file"
  int secret = 0;          // read by no other user either
  uint64_t maxBytes = 0;   // its size at most (0: no bound)
};
int KVX_OpenOwnFile(const char* path, const KVX_OwnFileRule& rule, std::string* why);
// The same judge asked of a file read by its name next (a loader that
// takes no descriptor): 1 when KVX_OpenOwnFile takes it as a what ("report
// file"), else 0 with *why. Its folders being root's or this user's and no
// one else's to write, the file read next by that name is the one judged.
int KVX_CheckOwnFile(const char* path, const char* what, std::string* why);
// The one reader of a secret a path names (every "-..._password_file"
// option, the server's and the tool's): the file judged as
// KVX_OpenOwnFile judges a secret of at most 64 KiB, and its first line
// without its line end. 0 with *why ("-" and the option are the caller's).
int KVX_ReadSecretFile(const char* path, std::string* line, std::string* why);
// The judge of a program the server runs for a setting (a post-analysis
// action's), asked when it is set and again before each start: path, an
// absolute path, must name a regular file owned by root or this user that
// no one else may write, and every folder on the way, from "/" down, as
// named and where its links lead, root's or this user's and writable by no
// one else (the sticky bit does not make a folder safe here: another user
// could still put his own program at a name not there yet). A link on the
// way is root's or this user's. A script's "#!" interpreter, and that
// one's own, as deep as the kernel follows them (5 scripts), and the
// program interpreter the ELF file they end in names (PT_INTERP), are
// judged the same way: each runs as the program does; a "#!" line is read
// as the kernel reads it. 1 when it may be run; else 0 with
// *why ("/srv/drop lies in /srv, which other users may write (mode 1777)",
// "/opt/act.sh is writable by group staff (mode 0775)", "/opt/act.sh runs
// the interpreter /srv/open/sh: /srv/open/sh lies in /srv/open, ...").
int KVX_CheckProgramFile(const char* path, std::string* why);
// The judge of every save of a store name (KVX_ATOMIC_STORE), when a
// program sets one: 1 when path may be written now, else 0 with *why. A
// server sets it so that a folder made writable by others, or a lock lost,
// while it runs stops its saves there. Null for none.
typedef int (*KVX_StoreSaveJudge)(const char* path, std::string* why);
void KVX_SetStoreSaveJudge(KVX_StoreSaveJudge judge);
// 1 when no judge is set or the judge lets path be written; else 0 with
// *why, which is also reported as an error.
int KVX_JudgeStoreSave(const char* path, std::string* why);
// The same judge for a read of a store name: a file is read, handed out or
// deleted only where it could be saved now. 1 when no judge is set or the
// judge lets path be written; else 0 with *why, reported by the caller.
int KVX_JudgeStoreRead(const char* path, std::string* why);
// Makes folder and its missing parents, each new one 0700; 1 when folder
// is then a folder.
int KVX_MakeOwnFolder(const char* folder, uint32_t* error);
// Whether a store name may be read and written: 1 when nothing is there or
// a regular file of this process's user. 0 with *what saying what is there
// instead ("is a link to /else/p.qvx", "is a FIFO", "is a file of user
// nobody"), or why it cannot be looked at.
int KVX_CheckStoreName(const char* path, std::string* what);
