#pragma once
// The one import of a whole user configuration into the server: the
// control protocol's configuration import and the web interface's restore
// both go through it. A configuration is taken only when it is a server's
// (file type, product and a default account with a password); its user
// accounts and the server's folders (reports, logs) only when it carries
// this server's identity (a copy this server handed out, or its export),
// else this server keeps its own; and never when no account with every
// permission could log in afterwards while one can now. The default
// account's password changes only when it comes in clear (a new one a user
// manager typed, kept as a verifier); a verifier that comes with it (an
// older copy of the server's own profile) leaves the one in use, so a
// restore never brings back an old administrator password. Secrets that
// come sealed (a profile as a server stores it) are opened with this
// server's key, and those it cannot open stay as they are here. The change
// is made whole or not at all (KVX_AgentConfigChange).
//
// The caller holds the server-state lock.
#include <cstdint>
#include <string>
#include <vector>

class KVP_Config;
class KVX_AgentConfigChange;
class KVX_ConfigObj;
class KVX_KvpUserList;
class KVX_SizeConfigUser;

class KVX_ConfigImport {
 public:
  // 1 when config is a server configuration of productType.
  static int IsServerConfiguration(const KVX_ConfigObj* config, uint32_t productType);
  // Makes copy (a stored copy of user, KVX_SizeConfigUser::CopyStored)
  // what the import of the parts flags of config gives. manager: the
  // importer may change the accounts. 0 refuses it (reported; a text or
  // password past its limit, or a name holding a control character, is put
  // in *refused instead when that is given, for the caller to say whose it
  // was).
  // An object of config's lists that a load of this build would set aside
  // (a bound made after it was exported) is left out alone, said in
  // *leftOut (may be null) and logged; the rest is imported. With hold
  // (the administrator's import) such an object of the parts imported is
  // set aside again, as the load sets it aside, and said in *setAside (may
  // be null) instead; so is one that config carries beside its lists (an
  // export's KVX_StoredSetAside::AddTo), judged again here. An import of
  // every part replaces what the profile held set aside.
  static int Prepare(KVX_SizeConfigUser* copy, KVX_SizeConfigUser* user, KVP_Config* product, KVX_ConfigObj* config,
                     uint32_t flags, int manager, std::string* refused = nullptr,
                     std::vector<std::string>* leftOut = nullptr, int hold = 0,
                     std::vector<std::string>* setAside = nullptr);
  // The whole import through change: checked, prepared on a copy (held
  // again when the change is the administrator's), saved,
  // then in use. 0 changes nothing. *accounts (may be null) gets the
  // accounts it changed, "<name> (administrator)" first when the default
  // account changed, then AccountChanges; also logged. refused: as Prepare's.
  static int Import(KVX_AgentConfigChange* change, KVX_SizeConfigUser* user, KVP_Config* product,
                    KVX_ConfigObj* config, uint32_t flags, int manager, std::string* accounts = nullptr,
                    std::string* refused = nullptr, std::vector<std::string>* leftOut = nullptr,
                    std::vector<std::string>* setAside = nullptr);
  // The accounts that differ from before to after, by name and in order:
  // "name (added)", "(removed)", "(password)", "(permissions)", "(password,
  // permissions)", joined by ", "; "" when none.
  // Each name as every door shows an account's (administrator: the
  // administrator's name after the change, beside which they are marked).
  static std::string AccountChanges(const KVX_KvpUserList& before, const KVX_KvpUserList& after,
                                    const char* administrator = nullptr);
};
