#pragma once
// Rules a setting's value keeps at every door that sets it (the web's
// settings pages, the client's options, the tool, a configuration import):
// each returns "" when the value may be set, else the sentence that refuses
// it, and the server's judge of every change (KVX_SettingJudge) asks them
// again.
#include <cstdint>
#include <string>
#include <vector>

class KVX_KvpUserList;

// A new account's name beside the accounts named others (the
// administrator's and the users'); the refusal begins "The user name": a
// name that begins or ends with a blank or an invisible character, one
// holding a bidirectional control that reorders it, one that reads as no
// name, or one that reads as another's (their KVX_NameSkeleton is one: they
// differ only in case, in blanks or in format characters such as a
// zero-width space), one that looks like another's (one confusable skeleton,
// KVX_ConfusableSkeleton, unless both are plain ASCII), or one holding a
// default ignorable or private-use character. The names are in the sentence
// as they are: a door shows it through its own escaping.
std::string KVX_JudgeNewAccountName(const char* name, const std::vector<std::string>& others);

// What tells whether two names read alike (the judge above, and command
// names at every door that names a command): the name, its KVX_NameSkeleton
// and its KVX_ConfusableSkeleton, and whether it is plain ASCII.
struct KVX_NameKeys {
  std::string name;
  std::string skeleton;
  std::string looks;
  bool ascii = true;
};
KVX_NameKeys KVX_KeysOfName(const char* name);
// How name reads alike one of others (skipping others[skip]), each held by
// a kind ("account", "command"): "reads as the command \"nightly\": names
// that differ only in case, blanks or format characters are one name" or
// "looks like the command ...: names that read alike in any script are one
// name" (unless both are plain ASCII: "bob1" and "bobl" are two names);
// "" when none does.
std::string KVX_ReadsAlike(const KVX_NameKeys& name, const std::vector<KVX_NameKeys>& others, const char* kind,
                           size_t skip = static_cast<size_t>(-1));

// The mark every door that shows an account's name puts beside it, so a
// name kept from before the judge above refused its kind does not pass for
// another: what the judge would refuse of it beside accounts (every account
// name, the administrator's included; its own place is skipped), as
// "[reads as the account "vovad"]" or "[holds a character that is shown as
// nothing or as a font's own sign (U+034F)]"; else the mixed scripts mark;
// "" for a plain name.
std::string KVX_AccountNameMark(const char* name, const std::vector<std::string>& accounts);
// Every account's name: the administrator's (when named), then the users'.
std::vector<std::string> KVX_AccountNames(const char* administrator, const KVX_KvpUserList& users);
// name with its mark after a blank, as it is written otherwise.
std::string KVX_MarkedAccountName(const char* name, const std::vector<std::string>& accounts);

// The first of others that looks like name though written otherwise (one
// confusable skeleton, KVX_ConfusableSkeleton, unless both are plain
// ASCII: "bob1" and "bobl" are two names, so are two paths that differ in
// case alone); "" when none does. Names other than accounts' (a space
// monitor's path, a report title) are compared so.
std::string KVX_LooksLike(const char* name, const std::vector<std::string>& others);

// The refusal of one port for both the control and the web port (each as in
// use: 0 is the product's default): "The Server Control Port and the Web
// Access Port are both 8080: each needs a port of its own."
std::string KVX_SamePortsText(uint16_t port);
