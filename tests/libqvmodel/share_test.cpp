/*
 * Follows network shares, network disks and disk volumes through their serialised form and back,
 * with most care for the passwords. Copies with secrets stripped carry a flag in place of the
 * password, and reading such a copy into an object that still has the password must keep it.
 * Stored profiles take another route: a visitor seals the secrets before saving and opens them
 * after loading, before the lists are read. The remaining tests cover name lookup, long local
 * names, and that encoding a loaded list gives the same bytes again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "common/model_codec.h"
#include "common/profile_fixture.h"
#include "libplinth/KVX_Cipher.h"
#include "libplinth/KVX_Volumes.h"
#include "libqvmodel/base/KVX_DiskVolumeList.h"
#include "libqvmodel/config/KVX_NetDiskList.h"
#include "libqvmodel/config/KVX_NetShareList.h"

namespace {

// The custom login is switched on exactly when a password is given. The password must not be null,
// since its first character is read. The caller passes the new object on to a list and doesn't
// delete it.
KVX_NetShareInfo* NewShare(const char* name, const char* password, int autoConnect) {
  auto* share = new KVX_NetShareInfo();
  share->SetShareName(name);
  share->SetUseCustomLogin(password[0] != 0);
  share->SetUserName("svc");
  share->SetPassword(password);
  share->SetAutoConnect(autoConnect);
  return share;
}

KVX_NetDisk* NewDisk(const char* name, const char* password) {
  auto* disk = new KVX_NetDisk();
  disk->SetShareName(name);
  disk->SetPassword(password);
  return disk;
}

// Looks for the password in two ways: as bytes anywhere in the encoded copy, and as a field by
// name. The second also catches an empty password field, which a byte search can't show.
TEST(NetworkShares, StrippedCopiesHoldTheFlagButNoPassword) {
  KVX_NetShareList shares;
  ASSERT_EQ(shares.AddShare(NewShare("//files/public", "Sh4re-pass", 1)), 1);
  ASSERT_EQ(shares.AddShare(NewShare("//files/open", "", 0)), 1);
  // Stripping works on the serialised fields, so it comes after Serialize and before the object is
  // encoded. The list itself keeps its passwords.
  std::string list = QvEncodeWith([&](KVX_ConfigObj* o) {
    int ok = shares.Serialize(o);
    KVX_NetShareList::StripSecrets(o);
    return ok;
  });
  EXPECT_TRUE(QvBytesHold(list, "PasswordSet"));
  EXPECT_FALSE(QvBytesHold(list, "Sh4re-pass"));
  std::unique_ptr<KVX_ConfigObj> decoded = QvDecode(list);
  for (KVX_Field* field = decoded->GetHead(); field != nullptr; field = field->GetNext()) {
    // The shares are child nodes; other fields of the list are passed over.
    if (field->GetType() == KVX_FIELD_TYPE_NODE) {
      EXPECT_EQ(static_cast<KVX_ConfigObj*>(field)->IsFieldExists("Password"), 0);
    }
  }

  KVX_NetDiskList disks;
  ASSERT_EQ(disks.AddDisk(NewDisk("//files/home", "D1sk-pass")), 1);
  KVX_NetDisk* disk = nullptr;
  // The unsigned 0 selects the lookup by position. A plain 0 could also be taken as a null name.
  ASSERT_EQ(disks.GetDisk(0u, &disk), 1);
  std::string one = QvEncodeWith([&](KVX_ConfigObj* o) {
    int ok = disk->Serialize(o);
    KVX_NetDisk::StripSecrets(o);
    return ok;
  });
  EXPECT_TRUE(QvBytesHold(one, "PasswordSet"));
  EXPECT_FALSE(QvBytesHold(one, "D1sk-pass"));
  EXPECT_EQ(QvDecode(one)->IsFieldExists("Password"), 0);
  // The list has its own stripping function, which must reach the disks nested inside it.
  std::string all = QvEncodeWith([&](KVX_ConfigObj* o) {
    int ok = disks.Serialize(o);
    KVX_NetDiskList::StripSecrets(o);
    return ok;
  });
  EXPECT_FALSE(QvBytesHold(all, "D1sk-pass"));
}

// Plays a full exchange between server and client. Three cases must come out differently: a
// password the client never saw is kept, one it cleared is removed, and one on a new share is
// taken over.
TEST(NetworkShares, ListSentBackWithoutPasswordsKeepsThem) {
  KVX_NetShareList server;
  ASSERT_EQ(server.AddShare(NewShare("//files/public", "Sh4re-pass", 1)), 1);
  ASSERT_EQ(server.AddShare(NewShare("//files/team", "t3am", 1)), 1);
  KVX_ConfigObj sent("NetShares");
  ASSERT_EQ(server.Serialize(&sent), 1);
  KVX_NetShareList::StripSecrets(&sent);

  // The client edits one share, clears another's password and adds a third.
  KVX_NetShareList client;
  ASSERT_EQ(client.Deserialize(&sent), 1);
  KVX_NetShareInfo* share = nullptr;
  ASSERT_EQ(client.GetShare("//files/public", &share), 1);
  EXPECT_STREQ(share->GetPassword(), "");
  share->SetAutoConnect(0);
  ASSERT_EQ(client.GetShare("//files/team", &share), 1);
  // Both shares read as an empty password on the client, but this one was set to empty on purpose.
  // That difference has to survive serialising, or the server couldn't tell "cleared" from "not
  // shown".
  share->SetPassword("");
  ASSERT_EQ(client.AddShare(NewShare("//files/new", "n3w", 1)), 1);
  KVX_ConfigObj back("NetShares");
  ASSERT_EQ(client.Serialize(&back), 1);

  // The list is read into the server object that still holds the old shares, because the kept
  // password can come from nowhere else.
  ASSERT_EQ(server.Deserialize(&back), 1);
  ASSERT_EQ(server.Count(), 3u);
  ASSERT_EQ(server.GetShare("//files/public", &share), 1);
  EXPECT_STREQ(share->GetPassword(), "Sh4re-pass");
  EXPECT_EQ(share->GetAutoConnect(), 0);
  EXPECT_EQ(share->GetShareId(), 0u);
  ASSERT_EQ(server.GetShare("//files/team", &share), 1);
  EXPECT_STREQ(share->GetPassword(), "");
  ASSERT_EQ(server.GetShare("//files/new", &share), 1);
  EXPECT_STREQ(share->GetPassword(), "n3w");
  // Known shares keep their ids, 0 for the first, and the added one gets the next, 2.
  EXPECT_EQ(share->GetShareId(), 2u);
  // "public" was switched off by the client, so "team" and "new" remain.
  EXPECT_EQ(server.GetAutoConnectShareCount(), 2u);
  server.SetSharesStatus(1);
  EXPECT_EQ(share->GetStatus(), 1u);

  // One disk sent back on its own keeps its password too.
  KVX_NetDisk disk;
  disk.SetShareName("//files/home");
  disk.SetPassword("D1sk-pass");
  KVX_ConfigObj copy("NetDisk");
  ASSERT_EQ(disk.Serialize(&copy), 1);
  KVX_NetDisk::StripSecrets(&copy);
  KVX_NetDisk clientDisk;
  ASSERT_EQ(clientDisk.Deserialize(&copy), 1);
  KVX_ConfigObj diskBack("NetDisk");
  ASSERT_EQ(clientDisk.Serialize(&diskBack), 1);
  // As with the list, the target must be the disk that still has the password; a fresh one would
  // have nothing to keep.
  ASSERT_EQ(disk.Deserialize(&diskBack), 1);
  EXPECT_STREQ(disk.GetPassword(), "D1sk-pass");
}

// Seals and opens values the way a stored profile does ("$qv1$" + AES-GCM hex).
int Seal(KVX_Field* field, const char* key, void*) {
  std::string sealed;
  if (!KVX_AesGcmEncryptHex("test key", key, strlen(key), field->GetValue(), field->GetValueLength(), &sealed))
    return 0;
  // The marker goes in front after encrypting, so it stays readable and Open can recognise a
  // sealed value.
  sealed.insert(0, "$qv1$");
  return field->SetValueText(sealed.data(), static_cast<uint32_t>(sealed.size()));
}

// Reverses Seal, and must pass the same key text to the cipher as Seal did. Returns 0 for a value
// without the marker or one that doesn't decrypt, leaving the field unchanged.
int Open(KVX_Field* field, const char* key, void*) {
  std::string plain;
  const char* value = field->GetValue();
  // The marker is checked first. A value shorter than five characters can't match, so the length
  // minus 5 is never worked out for it and can't wrap round.
  if (strncmp(value, "$qv1$", 5) != 0 ||
      !KVX_AesGcmDecryptHex("test key", key, strlen(key), value + 5, field->GetValueLength() - 5, &plain))
    return 0;
  return field->SetValueText(plain.data(), static_cast<uint32_t>(plain.size()));
}

// Runs the order a profile needs: serialise, seal, save, then load, open, deserialise.
TEST(NetworkShares, StoredFileHoldsNoPasswordInClear) {
  QvTempHome home;
  KVX_NetShareList shares;
  ASSERT_EQ(shares.AddShare(NewShare("//files/public", "Sh4re-pass", 1)), 1);
  ASSERT_EQ(shares.AddShare(NewShare("//files/open", "", 1)), 1);
  KVX_NetDiskList disks;
  ASSERT_EQ(disks.AddDisk(NewDisk("//files/home", "D1sk-pass")), 1);
  KVX_ConfigObj root("Profile");
  ASSERT_EQ(shares.Serialize(root.AddConfigObj("NetShares")), 1);
  ASSERT_EQ(disks.Serialize(root.AddConfigObj("NetDisks")), 1);
  KVX_ConfigObj* node = nullptr;
  ASSERT_EQ(root.GetConfigObj("NetShares", &node), 1);
  // Sealing changes the nodes inside root in place, so it has to happen before Save; otherwise the
  // file would hold the passwords as they are.
  ASSERT_EQ(KVX_NetShareList::VisitSecrets(node, Seal, nullptr), 1);
  ASSERT_EQ(root.GetConfigObj("NetDisks", &node), 1);
  ASSERT_EQ(KVX_NetDiskList::VisitSecrets(node, Seal, nullptr), 1);
  uint32_t error = 0;
  const std::string file = home.File("profile.qvx");
  ASSERT_EQ(root.Save(file.c_str(), 1011, 9, &error), 1) << error;
  const std::string bytes = QvReadBytes(file);
  EXPECT_FALSE(QvBytesHold(bytes, "Sh4re-pass"));
  EXPECT_FALSE(QvBytesHold(bytes, "D1sk-pass"));
  // Finding the marker shows that values are readable in the raw bytes, which gives the two
  // searches above their meaning.
  EXPECT_TRUE(QvBytesHold(bytes, "$qv1$"));

  KVX_ConfigObj loaded("Profile");
  ASSERT_EQ(loaded.Load(file.c_str(), &error), 1) << error;
  ASSERT_EQ(loaded.GetConfigObj("NetShares", &node), 1);
  // Without this step the list would take the sealed text as the password.
  ASSERT_EQ(KVX_NetShareList::VisitSecrets(node, Open, nullptr), 1);
  KVX_NetShareList again;
  ASSERT_EQ(again.Deserialize(node), 1);
  KVX_NetShareInfo* share = nullptr;
  ASSERT_EQ(again.GetShare("//files/public", &share), 1);
  EXPECT_STREQ(share->GetPassword(), "Sh4re-pass");
  ASSERT_EQ(again.GetShare("//files/open", &share), 1);
  EXPECT_STREQ(share->GetPassword(), "");
  ASSERT_EQ(loaded.GetConfigObj("NetDisks", &node), 1);
  ASSERT_EQ(KVX_NetDiskList::VisitSecrets(node, Open, nullptr), 1);
  KVX_NetDiskList againDisks;
  ASSERT_EQ(againDisks.Deserialize(node), 1);
  KVX_NetDisk* disk = nullptr;
  ASSERT_EQ(againDisks.GetDisk("//files/home", &disk), 1);
  EXPECT_STREQ(disk->GetPassword(), "D1sk-pass");
}

TEST(NetworkShares, DiskLookupIgnoresOnlyAsciiCase) {
  KVX_NetDiskList disks;
  ASSERT_EQ(disks.AddDisk(NewDisk("//Files/Home", "")), 1);
  ASSERT_EQ(disks.AddDisk(NewDisk("//files/\xC3\xA9t\xC3\xA9", "")), 1);  // "été"
  KVX_NetDisk* disk = nullptr;
  // The lookup returns the entry with its stored spelling, not the one asked for.
  EXPECT_EQ(disks.GetDiskNoCase("//FILES/home", &disk), 1);
  EXPECT_STREQ(disk->GetShareName(), "//Files/Home");
  EXPECT_EQ(disks.GetDisk("//FILES/home", &disk), 0);
  // The plain "t" matches "T", while the accented letters are the same bytes on both sides.
  EXPECT_EQ(disks.GetDiskNoCase("//FILES/\xC3\xA9T\xC3\xA9", &disk), 1);
  // The second bytes, 0x89 and 0xA9, differ by 0x20, just like upper and lower case in ASCII.
  // Folding every byte by that bit would wrongly match here.
  EXPECT_EQ(disks.GetDiskNoCase("//files/\xC3\x89t\xC3\x89", &disk), 0);  // "ÉtÉ": not ASCII
  EXPECT_EQ(disks.GetDiskNoCase(nullptr, &disk), 0);
}

// A share's local name is kept whole up to a folder name's 255 bytes in
// letters of one, three and four bytes (a shorter record cut it), and one
// past is not cut either: the mount refuses it by name.
TEST(NetworkShares, LocalNameIsKeptWhole) {
  // The counts put each alphabet at the limit and one byte past it: 85 * 3 = 255 and 63 * 4 + 3 =
  // 255, then 256 for the "d" added to the 85 letters and for 64 * 4. Cutting at a fixed size
  // would show as a shorter name, or as a letter split in the middle.
  const std::string three = "\xE2\x82\xAC", four = "\xF0\x9F\x98\x80";
  auto repeated = [](const std::string& letter, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += letter;
    return text;
  };
  const std::string names[] = {std::string(255, 'd'), std::string(256, 'd'), repeated(three, 85),
                               repeated(three, 85) + "d", repeated(four, 63) + "ddd", repeated(four, 64)};
  for (const std::string& name : names) {
    SCOPED_TRACE(std::to_string(name.size()) + " bytes");
    KVX_NetShareList shares;
    KVX_NetShareInfo* share = NewShare("//files/public", "", 0);
    share->SetAssignDriveLetter(1);
    share->SetDriveLetter(name.c_str());
    EXPECT_EQ(std::string(share->GetDriveLetter()), name);
    ASSERT_EQ(shares.AddShare(share), 1);
    const std::string bytes = QvEncodeWith([&](KVX_ConfigObj* o) { return shares.Serialize(o); });
    KVX_NetShareList loaded;
    // The decoded object is gone after this statement, so the list must have its own copy of the
    // name by the time it is compared.
    ASSERT_EQ(loaded.Deserialize(QvDecode(bytes).get()), 1);
    ASSERT_NE(loaded.GetHead(), nullptr);
    EXPECT_EQ(std::string(loaded.GetHead()->GetPayload()->GetDriveLetter()), name);
  }
}

// Encodes, decodes and encodes again. Comparing the bytes covers all serialised fields at once,
// though a field that Serialize leaves out would go unnoticed.
TEST(NetworkShares, SharesDisksAndVolumesRoundTrip) {
  KVX_NetShareList shares;
  KVX_NetShareInfo* share = NewShare("//files/<public>", "Sh4re-pass", 0);
  share->SetAssignDriveLetter(1);
  share->SetDriveLetter("S:");
  // 2^41 doesn't fit in 32 bits, so a narrower field on the way would lose it.
  share->SetTotalDiskSpace(1ull << 41);
  ASSERT_EQ(shares.AddShare(share), 1);
  std::string bytes = QvEncodeWith([&](KVX_ConfigObj* o) { return shares.Serialize(o); });
  KVX_NetShareList loadedShares;
  ASSERT_EQ(loadedShares.Deserialize(QvDecode(bytes).get()), 1);
  EXPECT_EQ(QvEncodeWith([&](KVX_ConfigObj* o) { return loadedShares.Serialize(o); }), bytes);

  KVX_NetDiskList disks;
  KVX_NetDisk* disk = NewDisk("//files/home", "D1sk-pass");
  disk->SetStatus(26);
  disk->SetStatusCode(53);
  disk->SetLastConnectTime(133000000000000000ull);
  disk->SetStatusString("Connected");
  ASSERT_EQ(disks.AddDisk(disk), 1);
  bytes = QvEncodeWith([&](KVX_ConfigObj* o) { return disks.Serialize(o); });
  KVX_NetDiskList loadedDisks;
  ASSERT_EQ(loadedDisks.Deserialize(QvDecode(bytes).get()), 1);
  EXPECT_EQ(QvEncodeWith([&](KVX_ConfigObj* o) { return loadedDisks.Serialize(o); }), bytes);
  ASSERT_EQ(loadedDisks.AddDisk(NewDisk("//files/other", "")), 1);
  // The loaded disk has id 0, so numbering must carry on from the loaded entries rather than start
  // again.
  EXPECT_EQ(loadedDisks.GetTail()->GetId(), 1u);

  tagKVX_VOLUME_SOURCES sources;
  const std::string fixture = std::string(QV_TEST_SOURCE_DIR) + "/data/mountinfo/mountinfo.txt";
  // Just the pointer is stored, so the fixture string has to live until Update has run. The other
  // two paths don't exist, which keeps this machine's own devices and labels out of the result.
  sources.mountInfo = fixture.c_str();
  sources.sysRoot = "/nonexistent";
  sources.labelDir = "/nonexistent";
  KVX_DiskVolumeList volumes;
  uint32_t error = 0;
  ASSERT_EQ(volumes.Update(&error, &sources), 1);
  char status[260];
  ASSERT_EQ(volumes.BuildStatusString(status, sizeof(status)), 1);
  EXPECT_STREQ(status, "10 Volumes");
  KVX_DiskVolume* volume = nullptr;
  ASSERT_EQ(volumes.GetDiskVolume("/srv/share", &volume), 1);
  // Fields in mountinfo are separated by spaces, and a space inside a name is written as \040. It
  // has to be decoded to give this name.
  EXPECT_STREQ(volume->GetRemoteName(), "//fileserver/public docs");
  bytes = QvEncodeWith([&](KVX_ConfigObj* o) { return volumes.Serialize(o); });
  KVX_DiskVolumeList loadedVolumes;
  ASSERT_EQ(loadedVolumes.Deserialize(QvDecode(bytes).get()), 1);
  EXPECT_EQ(QvEncodeWith([&](KVX_ConfigObj* o) { return loadedVolumes.Serialize(o); }), bytes);
  ASSERT_EQ(loadedVolumes.GetDiskVolume("/media/cdrom", &volume), 1);
  EXPECT_EQ(volume->GetType(), 2u);
  EXPECT_EQ(volume->IsReadOnly(), 1);
}

// Reads the real mounts, so it checks just what holds on any running system: a root volume with
// some space.
TEST(NetworkShares, VolumesOfThisMachine) {
  KVX_DiskVolumeList volumes;
  uint32_t error = 0;
  ASSERT_EQ(volumes.Update(&error), 1);
  KVX_DiskVolume* root = nullptr;
  ASSERT_EQ(volumes.GetDiskVolume("/", &root), 1);
  EXPECT_EQ(root->GetStatus(), 1u);
  EXPECT_GT(root->GetTotalDiskSpace(), 0u);
  tagKVX_VOLUME_SOURCES missing;
  missing.mountInfo = "/nonexistent/mountinfo";
  EXPECT_EQ(volumes.Update(&error, &missing), 0);
  // A failed update doesn't keep the volumes read before; the list ends up empty.
  EXPECT_EQ(volumes.Count(), 0u);
}

}  // namespace
