#include "platform/profile_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <thread>

#include "platform/cp932.h"
#include "platform/file_util.h"
#include "support/temp_folder.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

class ProfileTest : public ::testing::Test {
 protected:
  // Writes UTF-8 text to the file as CP932 bytes.
  void Put(const std::string& utf8) { m_folder.WriteFile("test.ini", Utf8ToCp932(utf8)); }
  void PutBytes(const std::string& bytes) { m_folder.WriteFile("test.ini", bytes); }
  std::string Text() const { return Cp932ToUtf8(m_folder.ReadFile("test.ini")); }
  std::string Bytes() const { return m_folder.ReadFile("test.ini"); }

  test::TempProgramFolder m_folder{false};
  // Declared after m_folder because its initialiser uses it; members are initialised in
  // declaration order.
  const std::string m_path = m_folder / "test.ini";
};

TEST_F(ProfileTest, ReadsWithTheSystemsRules) {
  Put("orphan=before any section\r\n"
      "; comment\r\n"
      "[System]\r\n"
      "  Count = 3  \r\n"
      "count=9\r\n"
      " Name = \"quoted value\" \r\n"
      "Single='single'\r\n"
      "Half=\"half\r\n"
      "Empty=\r\n"
      "no equals line\r\n"
      ";Hidden=1\r\n"
      "[ Spaced ]\r\n"
      "Key=spaced section\n"
      "[system]\r\n"
      "Other=second section of the same name\r\n"
      "[日本語]\r\n"
      "名前 = ロメリア ｶﾅ ～\r\n"
      "[A‐]\r\n"  // the second byte of ‐ is ']'
      "k=v\r\n"
      "[ヂ]\r\n"  // the second byte of ヂ is 'a', of ア is 'A'
      "k=wrong kana\r\n"
      "[Last]\r\n"
      "k=no line end");
  // nullopt means the key was not found, while Empty= is found with an empty value. In CP932 ヂ is
  // 83 61 and ア is 83 41, so folding case byte by byte would wrongly match [ヂ] for ア.
  const struct {
    const char* section;
    const char* key;
    std::optional<std::string> value;
  } cases[] = {
      {"System", "Count", "3"},
      {"SYSTEM", "COUNT", "3"},  // names without case; the first key wins
      {"System", "Name", "quoted value"},
      {"System", "Single", "single"},
      {"System", "Half", "\"half"},
      {"System", "Empty", ""},
      {"System", "no equals line", std::nullopt},
      {"System", "Hidden", std::nullopt},
      {"System", ";Hidden", std::nullopt},
      {"System", "orphan", std::nullopt},
      {"System", "Other", std::nullopt},  // only the first [System] counts
      {"Spaced", "Key", "spaced section"},
      {"日本語", "名前", "ロメリア ｶﾅ ～"},
      {"A‐", "k", "v"},
      {"ア", "k", std::nullopt},
      {"Last", "k", "no line end"},
      {"Missing", "k", std::nullopt},
      {"System", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(profile::ReadValue(m_path, c.section, c.key), c.value);
  }
}

// 転 (0x93 0x5D) and ゾ (0x83 0x5D) end in the byte of "]", ソ (0x83 0x5C) in
// that of "\\": names holding them are found, written and listed whole.
TEST_F(ProfileTest, NamesWithDelimiterTrailBytesStayWhole) {
  Put("[転送]\r\nゾソ=転送]\r\n[ゾソ]\r\n転送=\"ゾソ\"\r\n[転]x]\r\nk=last bracket\r\n");
  const struct {
    const char* section;
    const char* key;
    std::optional<std::string> value;
  } cases[] = {
      {"転送", "ゾソ", "転送]"},
      {"ゾソ", "転送", "ゾソ"},
      {"転]x", "k", "last bracket"},  // a section name ends at its last "]" of its own
      {"転", "ゾソ", std::nullopt},
      {"ゾ", "転送", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(profile::ReadValue(m_path, c.section, c.key), c.value);
  }
  ProfileDocument doc;
  ASSERT_TRUE(doc.Load(m_path));
  EXPECT_EQ(doc.SectionNames(4096), (std::vector<std::string>{"転送", "ゾソ", "転]x"}));
  // Written names read back, also in a new section.
  ASSERT_TRUE(doc.Write("ゾソ", "ゾ", "ソ"));
  ASSERT_TRUE(doc.Write("新転送", "ゾソ", "2"));
  ASSERT_TRUE(doc.Save());
  EXPECT_EQ(profile::ReadValue(m_path, "ゾソ", "ゾ"), "ソ");
  EXPECT_EQ(profile::ReadValue(m_path, "新転送", "ゾソ"), "2");
  EXPECT_EQ(profile::ReadValue(m_path, "ゾソ", "転送"), "ゾソ");
  EXPECT_FALSE(doc.Write("転]", "k", "v"));  // a "]" of its own could not be read back
}

// Every key as Read finds it, in file order: keys before the first section,
// comments and lines without "=" are none; of repeated sections and keys the
// first counts; names trimmed, one pair of quotes off, bytes as in the file.
TEST_F(ProfileTest, EntriesAreTheKeysThatReadFinds) {
  Put("top=0\r\n[転送]\r\n ゾソ = \"転送] \"  \r\n;c=1\r\nnoline\r\nゾソ=second\r\nK=1\r\n"
      "[other]\r\nk=2\r\n[転送]\r\nlate=3\r\n");
  ProfileDocument doc;
  ASSERT_TRUE(doc.Load(m_path));
  std::vector<std::string> got;
  for (const auto& e : doc.Entries())
    got.push_back(Cp932ToUtf8(e.section) + "|" + Cp932ToUtf8(e.key) + "|" + Cp932ToUtf8(e.value));
  EXPECT_EQ(got, (std::vector<std::string>{"転送|ゾソ|転送] ", "転送|K|1", "other|k|2"}));
  for (const auto& e : doc.Entries())
    EXPECT_EQ(Utf8ToCp932(*doc.Read(Cp932ToUtf8(e.section), Cp932ToUtf8(e.key))), e.value);
}

// Files of other editors: CR alone ends lines, a UTF-8 byte order mark is no
// part of the first line; both are kept when the file is written again.
TEST_F(ProfileTest, CrOnlyLinesAndByteOrderMarkRead) {
  const std::string crOnly = "[System]\rCount=1\r[ModelSet1]\rMODEL=Supervisor\rID=admin\rPW=secret";
  const std::string bom = "\xEF\xBB\xBF[System]\r\nCount=1\r\n[ModelSet1]\r\nMODEL=Supervisor\r\nID=admin\r\nPW=secret\r\n";
  for (const std::string& bytes : {crOnly, bom}) {
    SCOPED_TRACE(bytes.substr(0, 4));
    PutBytes(bytes);
    ProfileFile file;
    file.SetPath(m_path);
    EXPECT_EQ(file.GetInt("System", "Count", 0), 1);
    EXPECT_EQ(file.GetString("ModelSet1", "MODEL", ""), "Supervisor");
    EXPECT_EQ(file.GetString("ModelSet1", "PW", ""), "secret");
  }
  PutBytes(crOnly);
  ASSERT_TRUE(profile::WriteValue(m_path, "ModelSet1", "ID", std::string_view("root")));
  ASSERT_TRUE(profile::WriteValue(m_path, "ModelSet2", "MODEL", std::string_view("VX")));
  EXPECT_EQ(Bytes(), "[System]\rCount=1\r[ModelSet1]\rMODEL=Supervisor\rID=root\rPW=secret\r[ModelSet2]\rMODEL=VX\r");
  PutBytes(bom);
  ASSERT_TRUE(profile::WriteValue(m_path, "System", "Count", std::string_view("2")));
  EXPECT_EQ(Bytes(), "\xEF\xBB\xBF[System]\r\nCount=2\r\n[ModelSet1]\r\nMODEL=Supervisor\r\nID=admin\r\nPW=secret\r\n");
}

TEST_F(ProfileTest, LongValuesAreCutLikeTheSystemsBuffer) {
  std::string kanji;
  // 漢 takes two bytes in CP932, so 256 of them make 512 bytes, one over the 511 a read returns;
  // the cut falls back to 255 characters, 510 bytes.
  for (int i = 0; i < 256; ++i) kanji += "漢";
  Put("[S]\r\nascii=" + std::string(600, 'a') + "\r\nkanji=" + kanji + "\r\nquoted=\"" + std::string(520, 'b') +
      "\"\r\n");
  EXPECT_EQ(profile::ReadValue(m_path, "S", "ascii"), std::string(511, 'a'));
  const auto cut = profile::ReadValue(m_path, "S", "kanji");
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(Cp932Length(*cut), 510u);  // 511 would split the 256th character
  // The quotes come off before the cut. Cutting first would leave the opening quote and only 510
  // b's.
  EXPECT_EQ(profile::ReadValue(m_path, "S", "quoted"), std::string(511, 'b'));
}

TEST_F(ProfileTest, WritesChangeOnlyTheLinesConcerned) {
  Put("; written by hand\r\n"
      "orphan=1\r\n"
      "[First]\r\n"
      "A=1\r\n"
      "; note inside First\r\n"
      "B = 2\n"
      "garbage line\r\n"
      "\r\n"
      "[Second]\r\n"
      "X=old\r\n"
      "Y=gone\r\n"
      "[First]\r\n"
      "A=shadowed\r\n");
  EXPECT_TRUE(profile::WriteValue(m_path, "first", "b", "20"));       // in place, keeps its LF and its name
  // C goes behind B=20, ahead of the garbage line, and takes CRLF although B's line ends in a bare
  // LF.
  EXPECT_TRUE(profile::WriteValue(m_path, "First", "C", "漢字"));     // after the last key line
  EXPECT_TRUE(profile::WriteValue(m_path, "Second", "y", std::nullopt));
  EXPECT_TRUE(profile::WriteValue(m_path, "Second", "none", std::nullopt));
  EXPECT_TRUE(profile::WriteValue(m_path, "Third", "Z", "\"z\""));    // a new section at the end
  // The orphan line sits before any header and belongs to no section, so this write adds a section
  // of that name and leaves the line alone.
  EXPECT_TRUE(profile::WriteValue(m_path, "orphan", "orphan", "2"));
  EXPECT_EQ(Text(),
            "; written by hand\r\n"
            "orphan=1\r\n"
            "[First]\r\n"
            "A=1\r\n"
            "; note inside First\r\n"
            "B=20\n"
            "C=漢字\r\n"
            "garbage line\r\n"
            "\r\n"
            "[Second]\r\n"
            "X=old\r\n"
            "[First]\r\n"
            "A=shadowed\r\n"
            "[Third]\r\n"
            "Z=\"z\"\r\n"
            "[orphan]\r\n"
            "orphan=2\r\n");
  EXPECT_EQ(Bytes().find("C=\x8A\xBF\x8E\x9A\r\n") != std::string::npos, true);  // CP932 on disk
  EXPECT_EQ(profile::ReadValue(m_path, "Third", "Z"), "z");

  // The section reaches to the next header, so its comment, garbage and blank lines go too. Only
  // the first match is removed, which leaves the second [First], with its A=shadowed, as the one
  // later reads find.
  EXPECT_TRUE(profile::DeleteSection(m_path, "FIRST"));
  EXPECT_EQ(Text(),
            "; written by hand\r\n"
            "orphan=1\r\n"
            "[Second]\r\n"
            "X=old\r\n"
            "[First]\r\n"
            "A=shadowed\r\n"
            "[Third]\r\n"
            "Z=\"z\"\r\n"
            "[orphan]\r\n"
            "orphan=2\r\n");
}

TEST_F(ProfileTest, KeysGoIntoSectionsWithoutKeysAndAfterALastLineWithoutEnd) {
  Put("[Empty]\r\n; only a comment\r\n[Tail]\r\na=1");
  // With no key line to follow, k goes straight below the header, ahead of the comment.
  EXPECT_TRUE(profile::WriteValue(m_path, "Empty", "k", "v"));
  // a=1 has no line end, so one is added first; otherwise the file would end in a=1b=2.
  EXPECT_TRUE(profile::WriteValue(m_path, "Tail", "b", "2"));
  EXPECT_EQ(Text(), "[Empty]\r\nk=v\r\n; only a comment\r\n[Tail]\r\na=1\r\nb=2\r\n");
}

TEST_F(ProfileTest, MissingFileReadsAsDefaultsAndIsCreatedOnWrite) {
  EXPECT_EQ(profile::ReadValue(m_path, "S", "k"), std::nullopt);
  EXPECT_EQ(profile::ReadInt(m_path, "S", "k", -7), -7);
  EXPECT_TRUE(profile::WriteValue(m_path, "S", "gone", std::nullopt));
  EXPECT_TRUE(profile::DeleteSection(m_path, "S"));
  EXPECT_FALSE(fs::exists(m_path));  // nothing to delete, nothing written

  EXPECT_TRUE(profile::WriteValue(m_path, "S", "k", "v"));
  EXPECT_EQ(Bytes(), "[S]\r\nk=v\r\n");

  const std::string deep = m_folder / "NoFolder/test.ini";
  EXPECT_FALSE(profile::WriteValue(deep, "S", "k", "v"));
  EXPECT_FALSE(fs::exists(m_folder / "NoFolder"));
}

TEST_F(ProfileTest, BinaryOrMalformedFilesReadAsDefaultsAndKeepTheirBytes) {
  std::mt19937 rng(932);
  for (int round = 0; round < 8; ++round) {
    std::string junk(2048, '\0');
    for (char& c : junk) c = static_cast<char>(rng() & 0xFF);
    junk += "\n[unclosed\n=novalue\n\x81";  // broken header, empty key, lone lead byte at the end
    PutBytes(junk);
    EXPECT_EQ(profile::ReadValue(m_path, "S", "k"), std::nullopt);
    EXPECT_EQ(profile::ReadInt(m_path, "S", "k", 5), 5);
    ASSERT_TRUE(profile::WriteValue(m_path, "S", "k", "v"));
    // Compared as bytes, since the junk need not be valid CP932 and a trip through UTF-8 could
    // change it. The added CRLF ends the unfinished last line, so the lone lead byte does not run
    // into [S].
    EXPECT_EQ(Bytes(), junk + "\r\n[S]\r\nk=v\r\n");
    EXPECT_EQ(profile::ReadValue(m_path, "S", "k"), "v");
  }
}

TEST_F(ProfileTest, RefusesWritesThatWouldDamageTheFile) {
  Put("[S]\r\nk=v\r\n");
  const std::string before = Bytes();
  // Written out, these would read back as something else: a line break starts new lines, a=b would
  // be split at the wrong =, a leading ; or [ makes the line look like a comment or header, and ]
  // ends the section name early.
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } refused[] = {
      {"S", "k", "v\r\n[Injected]\r\nx=1"},
      {"S", "k", "line\nbreak"},
      {"S", "a=b", "v"},
      {"S", "", "v"},
      {"S", "[k", "v"},
      {"S", ";k", "v"},
      {"S]x", "k", "v"},
      {"S\r\n", "k", "v"},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(profile::WriteValue(m_path, c.section, c.key, std::string_view(c.value))) << c.section << "/" << c.key;
  }
  EXPECT_EQ(Bytes(), before);

  // A read-only file stays as it is.
  ASSERT_TRUE(SetReadOnlyAttribute(m_path, true));
  EXPECT_FALSE(profile::WriteValue(m_path, "S", "k", "new"));
  EXPECT_FALSE(profile::DeleteSection(m_path, "S"));
  EXPECT_EQ(Bytes(), before);
  ASSERT_TRUE(SetReadOnlyAttribute(m_path, false));

  // A path that cannot be read is not replaced by what would be written.
  const std::string folder = m_folder / "folder.ini";
  fs::create_directory(folder);
  EXPECT_FALSE(profile::WriteValue(folder, "S", "k", "v"));
  EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(ProfileTest, GetIntReadsEveryNumberForm) {
  // -2 is an expected result only where the default is returned, which sets an empty or missing
  // key apart from abc, which reads as 0.
  const struct {
    const char* raw;  // nullptr: key missing
    long expected;
  } cases[] = {
      {"3", 3},
      {" -12 ", -12},
      {"+7", 7},
      {"12abc", 12},
      {"abc", 0},
      {"", -2},  // empty value: the default
      {nullptr, -2},
      {"0x00000003", 3},
      {"&h3", 3},
      {"&H3", 3},
      {"0X1f", 31},
      {"0xFFFFFFFF", -1},
      {"0x123456789", 0x12345678},  // eight digits at most
      {"0x1G", 1},
      {"0x", 0},
      {"\"0x10\"", 16},  // quotes come off before the prefix is looked at
      {"4294967295", -1},  // the system's 32-bit reading
      {"&h-1", 0},
  };
  ProfileFile file;
  file.SetPath(m_path);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw ? c.raw : "(missing)");
    Put(c.raw ? std::string("[S]\r\nk=") + c.raw + "\r\n" : std::string("[S]\r\n"));
    // Results are 32-bit and signed: 0xFFFFFFFF and 4294967295 (2^32 - 1) both wrap to -1.
    // 0x123456789 stops after eight digits, and &h-1 gives 0 because no hex digit follows the
    // prefix.
    EXPECT_EQ(file.GetInt("S", "k", -2), c.expected);
  }
}

TEST_F(ProfileTest, GetIntTakesTheAlternativeAndWritesBack) {
  ProfileFile file;
  file.SetPath(m_path);
  Put("[S]\r\nsame=-2\r\nset=4\r\n");
  // After the default come a flag for the alternative, a flag for writing the result back, the
  // alternative itself and a flag for hex form.
  EXPECT_EQ(file.GetInt("S", "set", -2, 1, 1, 99), 4);  // a value of its own is kept
  // The call returns 99, but its write-back flag is 0, so the file keeps same=-2 in the text
  // checked below.
  EXPECT_EQ(file.GetInt("S", "same", -2, 1, 0, 99), 99);  // equal to the default counts as missing
  EXPECT_EQ(file.GetInt("S", "new", -2, 1, 1, 5), 5);
  EXPECT_EQ(file.GetInt("S", "hex", -2, 1, 1, 255, 1), 255);
  EXPECT_EQ(file.GetInt("S", "def", 10, 0, 1), 10);
  EXPECT_EQ(Text(), "[S]\r\nsame=-2\r\nset=4\r\nnew=5\r\nhex=0x000000FF\r\ndef=10\r\n");
  EXPECT_EQ(file.GetInt("S", "hex", -2), 255);

  ProfileFile noPath;
  EXPECT_EQ(noPath.GetInt("S", "k", 3), 3);
  // With no path the alternative still applies; the write-back it asks for has nowhere to go, and
  // the call returns 8 all the same.
  EXPECT_EQ(noPath.GetInt("S", "k", 3, 1, 1, 8), 8);
  EXPECT_FALSE(noPath.WriteInt("S", "k", 1));
  EXPECT_EQ(noPath.GetString("S", "k", " d "), "d");
}

TEST_F(ProfileTest, WriteFormsAndGetStringRules) {
  ProfileFile file;
  file.SetPath(m_path);
  EXPECT_TRUE(file.WriteInt("N", "neg", -5));
  // Hex form pads to eight digits and shows negative numbers as their 32-bit pattern: -1 becomes
  // 0xFFFFFFFF, 10 becomes 0x0000000A.
  EXPECT_TRUE(file.WriteInt("N", "hex", -1, 1));
  EXPECT_TRUE(file.WriteInt("N", "small", 10, 1));
  // WriteString puts quotes round the value, since a read trims bare blanks but keeps those inside
  // quotes.
  EXPECT_TRUE(file.WriteString("T", "text", " 端末 ～ "));
  EXPECT_TRUE(file.WriteString("T", "empty", ""));
  EXPECT_EQ(Text(), "[N]\r\nneg=-5\r\nhex=0xFFFFFFFF\r\nsmall=0x0000000A\r\n[T]\r\ntext=\" 端末 ～ \"\r\nempty=\"\"\r\n");
  EXPECT_EQ(file.GetInt("N", "hex", 0), -1);
  EXPECT_EQ(file.GetString("T", "text", ""), " 端末 ～ ");  // quotes keep the blanks
  EXPECT_EQ(file.GetString("T", "empty", "x"), "");

  // Default trimmed; alternative only when the value equals the default.
  EXPECT_EQ(file.GetString("T", "missing", "  def  "), "def");
  EXPECT_EQ(file.GetString("T", "missing", "def", 1, 0, "alt"), "alt");
  EXPECT_EQ(file.GetString("T", "missing", "def", 0, 0, "alt"), "def");
  EXPECT_EQ(file.GetString("T", "text", "def", 1, 1, "alt"), " 端末 ～ ");
  EXPECT_EQ(file.GetString("T", "wb", " def ", 1, 1, ""), "");  // an empty alternative is still given
  EXPECT_EQ(file.GetString("T", "wb2", "def", 0, 1), "def");
  EXPECT_EQ(profile::ReadValue(m_path, "T", "wb"), "");
  // wb="" with its CRLF is 7 characters and wb2="def" with its own is 11, so the last 18 hold both
  // lines and show that they were written in call order.
  EXPECT_EQ(Text().substr(Text().size() - 18), "wb=\"\"\r\nwb2=\"def\"\r\n");

  EXPECT_TRUE(file.DeleteKey("N", "NEG"));
  EXPECT_EQ(file.GetInt("N", "neg", 7), 7);
}

TEST_F(ProfileTest, ReadOnlyAttributeKeepsTheFileTime) {
  ProfileFile file;
  file.SetPath(m_path);
  file.SetReadOnly(1);  // no file: nothing happens
  EXPECT_FALSE(fs::exists(m_path));

  Put("[S]\r\nk=1\r\n");
  struct stat before{};
  ASSERT_EQ(stat(m_path.c_str(), &before), 0);
  file.SetReadOnly(1);
  EXPECT_TRUE(IsReadOnly(m_path));
  EXPECT_FALSE(file.WriteInt("S", "k", 2));
  file.SetHidden(1);
  file.SetReadOnly(0);
  EXPECT_FALSE(IsReadOnly(m_path));
  struct stat after{};
  ASSERT_EQ(stat(m_path.c_str(), &after), 0);
  // Compared to the nanosecond, so a rewrite within the same second would show. The span covers
  // setting and clearing the attribute, SetHidden and the refused write.
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_TRUE(file.WriteInt("S", "k", 2));
  EXPECT_EQ(file.GetInt("S", "k", 0), 2);
}

TEST_F(ProfileTest, DocumentBatchesManyWritesIntoOneSave) {
  Put("; keep\r\n[List]\r\nCount=0\r\n");
  ProfileDocument doc;
  ASSERT_TRUE(doc.Load(m_path));
  EXPECT_FALSE(doc.Changed());
  EXPECT_TRUE(doc.Save());  // nothing changed, nothing written
  for (int i = 1; i <= 300; ++i) {
    ASSERT_TRUE(doc.Write("List", "Item" + std::to_string(i), "v" + std::to_string(i)));
  }
  ASSERT_TRUE(doc.Write("List", "Count", "300"));
  EXPECT_EQ(Text(), "; keep\r\n[List]\r\nCount=0\r\n");  // not yet saved
  ASSERT_TRUE(doc.Save());
  EXPECT_FALSE(doc.Changed());
  EXPECT_EQ(profile::ReadValue(m_path, "List", "Count"), "300");
  EXPECT_EQ(profile::ReadValue(m_path, "List", "Item300"), "v300");
  // Item300=v300 with its CRLF is 14 characters, so its last occurrence must start 14 before the
  // end: the new keys were added in order behind Count.
  EXPECT_EQ(Text().rfind("Item300=v300\r\n"), Text().size() - 14);
}

// A document holding many changes before one save gives the same file, and
// reads the same values meanwhile, as the same changes made one file write at a
// time: removed keys, repeated keys and sections, keys in a section that is not
// the last, new sections and deleted ones, in a seeded random order.
TEST_F(ProfileTest, ADocumentAgreesWithOneWriteAtATime) {
  const std::string start =
      "; head\r\n"
      "[List]\r\nCount=3\r\nItem1=a\r\nitem1=shadow\r\nItem2=b\r\n; note\r\nItem3=c\r\n\r\n"
      "[Other]\r\nK=1\r\n"
      "[LIST]\r\nItem1=second list\r\n"
      "[Tail]\r\nItem1=t";
  // List and list name the same section, and the start text holds a second one as [LIST], so
  // deleting the first brings the second into view.
  const char* const sections[] = {"List", "list", "Other", "Tail", "New"};
  const char* const keys[] = {"Item1", "ITEM1", "Item2", "Item3", "Item4", "Count", "K"};
  std::mt19937 random(20261215);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    PutBytes(start);
    ProfileDocument doc;
    ASSERT_TRUE(doc.Load(m_path));
    for (int step = 0; step < 30; ++step) {
      const std::string section = sections[random() % std::size(sections)];
      const std::string key = keys[random() % std::size(keys)];
      // Of the ten outcomes, 0 to 3 remove a key, 4 to 8 write one and 9 deletes a section.
      const unsigned what = random() % 10;
      if (what < 4) {
        ASSERT_TRUE(doc.Write(section, key, std::nullopt));
        ASSERT_TRUE(profile::WriteValue(m_path, section, key, std::nullopt));
      } else if (what < 9) {
        // The step number makes the written values differ within a round, so a stale read cannot
        // pass as a fresh one.
        const std::string value = "v" + std::to_string(step);
        ASSERT_TRUE(doc.Write(section, key, value));
        ASSERT_TRUE(profile::WriteValue(m_path, section, key, value));
      } else {
        ASSERT_TRUE(doc.DeleteSection(section));
        ASSERT_TRUE(profile::DeleteSection(m_path, section));
      }
      for (const char* s : sections)
        for (const char* k : keys) ASSERT_EQ(doc.Read(s, k), profile::ReadValue(m_path, s, k)) << s << "/" << k;
      ASSERT_EQ(doc.Bytes(), Bytes()) << "after step " << step;
    }
  }
}

TEST_F(ProfileTest, ConcurrentWritersDoNotLoseKeys) {
  constexpr int kPerThread = 40;
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Each call adds one line to a shared file. If two calls started from the same old
        // contents, the later save would wipe out the other's key, so reading, changing and saving
        // must not interleave.
        profile::WriteValue(m_path, "S", "T" + std::to_string(t) + "_" + std::to_string(i), "x");
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 3; ++t) {
    for (int i = 0; i < kPerThread; ++i) {
      EXPECT_EQ(profile::ReadValue(m_path, "S", "T" + std::to_string(t) + "_" + std::to_string(i)), "x");
    }
  }
}

}  // namespace
}  // namespace vx
