// The drift's comparison: normal forms that leave line ends, blanks and key
// order aside, duplicate keys as the profile engine reads them, CP932 names
// and values whose second bytes look like delimiters, empty files, phone
// books with quoted fields; volatile keys; secrets that keep no value.
#include <gtest/gtest.h>

#include "drift_test_support.h"
#include "extras/drift_compare.h"
#include "support/temp_folder.h"

namespace vx::test {
namespace {

std::string RowText(const DriftKeyRow& r) {
  static const char* kChange[] = {"changed", "added", "removed"};
  return r.section + "|" + r.key + "|" + kChange[static_cast<int>(r.change)] + "|" + r.pcValue + "|" + r.phoneValue +
         (r.secret ? "|secret" : "") + (r.label.empty() ? "" : "|" + r.label);
}

struct Pair {
  const char* name;
  DriftFileKind kind;
  std::string pc;
  std::string phone;
  std::vector<std::string> rows;
};

TEST(DriftCompare, DifferencesOverATableOfFilePairs) {
  const std::string base = Sjis("[SIP]\nServer=10.0.0.1\nPort=5060\n[Line]\nName=受付\n");
  const Pair pairs[] = {
      {"CR LF against LF", DriftFileKind::kSystem, base, Sjis("[SIP]\nServer=10.0.0.1\nPort=5060\n[Line]\nName=受付\n", "\n"), {}},
      {"key order and section order", DriftFileKind::kSystem, base,
       Sjis("[Line]\nName=受付\n[SIP]\nPort=5060\nServer=10.0.0.1\n"), {}},
      {"trailing blanks and case of names", DriftFileKind::kSystem, base,
       Sjis("[sip]\r\n  server = 10.0.0.1   \nPORT=5060\t\n[Line]\nName=受付  \n"), {}},
      {"changed, added and removed keys", DriftFileKind::kSystem, base,
       Sjis("[SIP]\nServer=10.0.0.9\nExpires=3600\n[Line]\nName=受付\n"),
       {"SIP|Expires|added||3600", "SIP|Port|removed|5060|", "SIP|Server|changed|10.0.0.1|10.0.0.9"}},
      // The first key of a name counts, as the profile engine reads it.
      {"duplicate key: the first one wins", DriftFileKind::kSystem, Sjis("[SIP]\nPort=5060\nPort=5070\n"),
       Sjis("[SIP]\nPort=5060\n"), {}},
      {"duplicate key: the first one differs", DriftFileKind::kSystem, Sjis("[SIP]\nPort=5060\nPort=5070\n"),
       Sjis("[SIP]\nPort=5070\nPort=5060\n"), {"SIP|Port|changed|5060|5070"}},
      {"duplicate section: only the first counts", DriftFileKind::kSystem, Sjis("[SIP]\nPort=1\n[SIP]\nPort=2\n"),
       Sjis("[SIP]\nPort=1\n"), {}},
      // ソ and 表 end in 0x5C, ポ in 0x7C, ー in 0x5B and ‐ in 0x5D.
      {"CP932 names and values", DriftFileKind::kSystem, Sjis("[表ー‐]\nソフト=ポート表\n"),
       Sjis("[表ー‐]\nソフト=ポート表示\n"), {"表ー‐|ソフト|changed|ポート表|ポート表示"}},
      {"CP932 text unchanged", DriftFileKind::kSystem, Sjis("[表ー‐]\nソフト=ポート表\n"),
       Sjis("[表ー‐]\nソフト=ポート表\n", "\n"), {}},
      {"an empty file on the phone", DriftFileKind::kSystem, Sjis("[SIP]\nPort=5060\n"), "",
       {"SIP|Port|removed|5060|"}},
      {"both empty", DriftFileKind::kSystem, "", "\r\n", {}},
      {"phone book: quotes, commas and doubled quotes", DriftFileKind::kPhoneBook,
       Sjis("1,\"山田, 太郎\",0312345678\n2,\"say \"\"hi\"\"\",0399\n3,構内,100\n"),
       Sjis("1,\"山田, 太郎\",0312349999\n2,\"say \"\"hi\"\"\",0399\n4,表示,200\n", "\n"),
       {"|1|changed|1,山田, 太郎,0312345678|1,山田, 太郎,0312349999", "|3|removed|3,構内,100|",
        "|4|added||4,表示,200"}},
      {"phone book: line ends, blanks and blank lines", DriftFileKind::kPhoneBook,
       Sjis("1,\"A\",01\n2,B,02\n"), Sjis("1,\"A\",01  \n\n2, B ,02\n", "\n"), {}},
      {"phone book: empty against rows", DriftFileKind::kPhoneBook, "", Sjis("1,A,01\n"), {"|1|added||1,A,01"}},
  };
  TempProgramFolder folder;
  DriftDefinitionKeys none;
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.name);
    folder.WriteFile("a", p.pc);
    folder.WriteFile("b", p.phone);
    DriftContent pc, phone;
    ASSERT_TRUE(ReadDriftContent(folder / "a", p.kind, pc));
    ASSERT_TRUE(ReadDriftContent(folder / "b", p.kind, phone));
    std::vector<std::string> rows;
    for (const DriftKeyRow& r : DiffDriftContent(pc, phone, none, {})) rows.push_back(RowText(r));
    EXPECT_EQ(rows, p.rows);
    // What the history keeps reads back as the same content.
    for (const DriftContent* c : {&pc, &phone}) {
      const std::string canonical = SerializeDriftContent(*c);
      EXPECT_EQ(SerializeDriftContent(ParseDriftCanonical(canonical, c->phoneBook)), canonical);
      EXPECT_TRUE(DiffDriftContent(ParseDriftCanonical(canonical, c->phoneBook), *c, none, {}).empty());
    }
  }
}

TEST(DriftCompare, VolatileKeysAndLabelsAndSecrets) {
  TempProgramFolder folder;
  folder.WriteFile("Config/Sys/sysconfig_VX-100_1.xml", DriftDefinitionXml());
  const DriftDefinitionKeys keys = LoadDriftDefinitionKeys(folder.Path(), DriftFileKind::kSystem, "VX-100");
  ASSERT_TRUE(keys.found);
  folder.WriteFile("a", Sjis("[SIP]\nServer=10.0.0.1\nPassword=pc-secret-1\nUptime=100\n[Stat]\nBoots=4\n"));
  folder.WriteFile("b", Sjis("[SIP]\nServer=10.0.0.2\nPassword=phone-secret-2\nUptime=200\n[Stat]\nBoots=5\n"));
  DriftContent pc, phone;
  ASSERT_TRUE(ReadDriftContent(folder / "a", DriftFileKind::kSystem, pc));
  ASSERT_TRUE(ReadDriftContent(folder / "b", DriftFileKind::kSystem, phone));
  RedactDriftContent(pc, keys, "salt");
  RedactDriftContent(phone, keys, "salt");
  for (const DriftContent* c : {&pc, &phone}) {
    const std::string canonical = SerializeDriftContent(*c);
    EXPECT_EQ(canonical.find("secret-"), std::string::npos) << canonical;
  }
  std::vector<std::string> rows;
  // "Uptime" in any section, "Boots" only in [Stat].
  for (const DriftKeyRow& r : DiffDriftContent(pc, phone, keys, {"uptime", "Stat/Boots"})) rows.push_back(RowText(r));
  EXPECT_EQ(rows, (std::vector<std::string>{"SIP|Password|changed|||secret|認証パスワード",
                                            "SIP|Server|changed|10.0.0.1|10.0.0.2|SIPサーバ"}));
  EXPECT_STREQ(SecretDiffText(true), "（変更あり）");
  EXPECT_STREQ(SecretDiffText(false), "（一致）");

  // The same secret on both sides gives no row; another salt another hash.
  DriftContent same = phone;
  folder.WriteFile("c", Sjis("[SIP]\nServer=10.0.0.2\nPassword=phone-secret-2\nUptime=200\n[Stat]\nBoots=5\n"));
  ASSERT_TRUE(ReadDriftContent(folder / "c", DriftFileKind::kSystem, same));
  DriftContent other = same;
  RedactDriftContent(same, keys, "salt");
  RedactDriftContent(other, keys, "pepper");
  EXPECT_TRUE(DiffDriftContent(same, phone, keys, {}).empty());
  EXPECT_EQ(DiffDriftContent(other, phone, keys, {}).size(), 1u);

  // Without a definition, keys named like passwords are kept as secrets all the same.
  DriftContent bare;
  ASSERT_TRUE(ReadDriftContent(folder / "c", DriftFileKind::kSystem, bare));
  RedactDriftContent(bare, DriftDefinitionKeys{}, "salt");
  EXPECT_EQ(SerializeDriftContent(bare).find("phone-secret-2"), std::string::npos);
}

}  // namespace
}  // namespace vx::test
