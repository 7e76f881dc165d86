/*
 * Feeds small INI texts to SettingsFile and compares what the look-ups return, or the exact
 * wording of the SettingsError they throw. Most tests go through the local parse helper, which
 * works on text in memory, while the cockpit pixel tests write a real velodial.ini into a scratch
 * directory and read that. The larger tests loop over tables of cases and use SCOPED_TRACE to tell
 * which row failed. Line numbers in the expected messages count from 1 within each case's text, so
 * adding a line to a text also means changing its message.
 */
#include "core/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "core/cockpit_pixels.h"
#include "scratch_dir.h"
#include "settings_error.h"

namespace velodial {
namespace {

// Folds keys to lower case unless told otherwise, so a test that needs "Key" and "key" apart must
// pass KeyCase::keep. The name given here is the "test.ini" that starts the expected messages.
SettingsFile parse(std::string_view text,
                   SettingsFile::KeyCase key_case = SettingsFile::KeyCase::fold) {
  return SettingsFile::parse(text, "test.ini", key_case);
}

using test::settings_error;

struct ValueCase {
  const char* name;
  const char* text;
  const char* section;
  const char* key;
  const char* expected;
};

TEST(SettingsFile, DialectValues) {
  // References are expanded at each level before they are put in place: with a = 1 and b = %(a)s2,
  // b reads "12", so k = %(b)s3 reads "123". Text after a semicolon or hash on an entry's line
  // stays in the value; only a line that begins with one, indented or not, is a comment.
  const ValueCase cases[] = {
      {"equals", "[S]\nk = v\n", "S", "k", "v"},
      {"colon", "[S]\nk: v\n", "S", "k", "v"},
      {"first separator wins", "[S]\nk = a:b=c\n", "S", "k", "a:b=c"},
      {"colon before equals", "[S]\nk: a=b\n", "S", "k", "a=b"},
      {"blanks trimmed", "[S]\n   k   =   v w   \n", "S", "k", "v w"},
      {"empty value", "[S]\nk =\n", "S", "k", ""},
      {"key folded to lower case", "[S]\nLoop_MS = 5\n", "S", "loop_ms", "5"},
      {"lookup folds too", "[S]\nloop_ms = 5\n", "S", "LOOP_MS", "5"},
      {"remark is part of the value", "[S]\nk = 8 ; remark\n", "S", "k", "8 ; remark"},
      {"hash in value", "[S]\nk = a # b\n", "S", "k", "a # b"},
      {"comments skipped", "# c\n; c\n[S]\n  # indented comment\nk = v\n", "S", "k", "v"},
      {"continuation", "[S]\nk = first\n  second\n    third\nj = x\n", "S", "k",
       "first\nsecond\nthird"},
      {"not a continuation at same indent", "[S]\n  k = 1\n  j = 2\n", "S", "j", "2"},
      {"empty lines ignored", "\n\n[S]\n\nk = v\n\n", "S", "k", "v"},
      {"crlf line ends", "[S]\r\nk = v\r\n", "S", "k", "v"},
      {"header text after bracket ignored", "[S] trailing\nk = v\n", "S", "k", "v"},
      {"header runs to the last bracket", "[a]b]\nk = v\n", "a]b", "k", "v"},
      {"section name with blanks", "[Boost rise and fall speed]\nk = v\n",
       "Boost rise and fall speed", "k", "v"},
      {"percent escape", "[S]\nk = 100%%\n", "S", "k", "100%"},
      {"interpolation", "[S]\nbase = assets\nk = %(base)s/x.png\n", "S", "k", "assets/x.png"},
      {"interpolation folds the name", "[S]\nBase = a\nk = %(BASE)s\n", "S", "k", "a"},
      {"nested interpolation", "[S]\na = 1\nb = %(a)s2\nk = %(b)s3\n", "S", "k", "123"},
      {"interpolation from DEFAULT", "[DEFAULT]\nroot = r\n[S]\nk = %(root)s/x\n", "S", "k", "r/x"},
      {"DEFAULT supplies missing key", "[DEFAULT]\nk = d\n[S]\nj = 1\n", "S", "k", "d"},
      {"section overrides DEFAULT", "[DEFAULT]\nk = d\n[S]\nk = s\n", "S", "k", "s"},
      {"DEFAULT after the section", "[S]\nj = 1\n[DEFAULT]\nk = d\n", "S", "k", "d"},
      {"byte-order mark", "\xEF\xBB\xBF[S]\nk = v\n", "S", "k", "v"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // Each row parses its own text, so no entry leaks into the next row. The parsed file is a
      // temporary that lives until this statement ends, which covers the comparison.
      EXPECT_EQ(parse(c.text).get(c.section, c.key), c.expected);
    } catch (const SettingsError& e) {
      // Catching here records the message against the row and lets the remaining rows run; an
      // escaping exception would end the whole test.
      ADD_FAILURE() << e.what();
    }
  }
}

struct ErrorCase {
  const char* name;
  const char* text;
  const char* section;  // look-up that must fail, or nullptr when parsing fails
  const char* key;
  const char* expected;
};

TEST(SettingsFile, ErrorsNameFileLineSectionAndKey) {
  const ErrorCase cases[] = {
      {"duplicate key", "[General]\nloop_ms = 1\nloop_ms = 2\n", nullptr, nullptr,
       "test.ini, line 3: duplicate key \"loop_ms\" in section [General]"},
      {"duplicate key differing in case", "[General]\nloop_ms = 1\nLoop_MS = 2\n", nullptr, nullptr,
       "test.ini, line 3: duplicate key \"loop_ms\" in section [General]"},
      {"duplicate section", "[A]\nk = 1\n[A]\n", nullptr, nullptr,
       "test.ini, line 3: duplicate section [A]"},
      {"duplicate DEFAULT", "[DEFAULT]\n[DEFAULT]\n", nullptr, nullptr,
       "test.ini, line 2: duplicate section [DEFAULT]"},
      {"entry before any section", "k = v\n[A]\n", nullptr, nullptr,
       "test.ini, line 1: key \"k\" comes before the first section header"},
      {"line that is no entry", "[A]\njust words\n", nullptr, nullptr,
       "test.ini, line 2: not a section header, an entry or a comment: \"just words\""},
      {"entry without key", "[A]\n= v\n", nullptr, nullptr,
       "test.ini, line 2: entry without a key: \"= v\""},
      {"empty brackets", "[]\n", nullptr, nullptr,
       "test.ini, line 1: not a section header, an entry or a comment: \"[]\""},
      {"missing section", "[A]\n", "B", "k",
       "test.ini: missing section [B] (looking for key \"k\")"},
      {"missing key", "[A]\nj = 1\n", "A", "k", "test.ini: missing key \"k\" in section [A]"},
      {"section name is case sensitive", "[general]\nloop_ms = 1\n", "General", "loop_ms",
       "test.ini: missing section [General] (looking for key \"loop_ms\")"},
      {"lone percent", "[A]\nk = 50%\n", "A", "k",
       "test.ini, line 2: key \"k\" in section [A]: a lone % sign (write %% for a percent sign, "
       "%(key)s for another key)"},
      {"percent without s", "[A]\nj = 1\nk = %(j)d\n", "A", "k",
       "test.ini, line 3: key \"k\" in section [A]: a lone % sign (write %% for a percent sign, "
       "%(key)s for another key)"},
      {"unknown reference", "[A]\nk = %(nope)s\n", "A", "k",
       "test.ini, line 2: key \"k\" in section [A]: %(nope)s names no key of the section"},
      {"self reference", "[A]\nk = %(k)s\n", "A", "k",
       "test.ini, line 2: key \"k\" in section [A]: %(...)s references loop or nest too deeply"},
      {"reference loop", "[A]\na = %(b)s\nb = %(a)s\n", "A", "a",
       "test.ini, line 3: key \"b\" in section [A]: %(...)s references loop or nest too deeply"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(settings_error([&] {
                // Parsing happens inside the lambda, so that errors thrown by the parser and
                // errors thrown by the look-up are caught the same way.
                const SettingsFile f = parse(c.text);
                if (c.section != nullptr) f.get(c.section, c.key);
              }),
              c.expected);
  }
}

// Ten nested keys, each naming the one below `fan_out` times: read as a
// whole this is `fan_out` to the ninth power copies of the bottom value.
std::string nested_references(const std::string& bottom, int fan_out) {
  std::string text = "[General]\nloop_ms = %(a9)s\na0 = " + bottom + "\n";
  for (int level = 1; level <= 9; ++level) {
    text += "a" + std::to_string(level) + " = ";
    // With a fan-out of 8, a1 names a0 eight times, a2 stands for 64 copies and a9 for 8^9 =
    // 134217728.
    for (int i = 0; i < fan_out; ++i) text += "%(a" + std::to_string(level - 1) + ")s";
    text += "\n";
  }
  return text;
}

TEST(SettingsFile, ReferencesCannotBlowUp) {
  // 564 bytes that expand to 8^9 copies of 45 bytes: 6 GB.
  const std::string blow_up = nested_references("abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHI", 8);
  const std::string kilobyte(1024, 'x');
  std::string exactly_64_kb = "[S]\na = " + kilobyte + "\nk = ";
  // 64 references of 1024 bytes each make 65536 bytes, exactly the limit. The row that adds a
  // single full stop to this value must therefore fail.
  for (int i = 0; i < 64; ++i) exactly_64_kb += "%(a)s";
  exactly_64_kb += "\n";
  std::string many_long_entries = "[S]\nlong = " + std::string(2048, 'x') + "\n";
  for (int i = 0; i < 40; ++i) many_long_entries += "e" + std::to_string(i) + " = %(long)s\n";

  // Three limits are covered: the size of one expanded value, the number of references followed
  // for it, and the sum that references add when a whole section is listed. The second is needed
  // because an empty bottom value keeps the size at zero however many references are followed.
  const struct {
    const char* name;
    std::string text;
    std::function<void(const SettingsFile&)> read;
    // Rows that must succeed expect "no error", the text settings_error gives when nothing is
    // thrown, and check the value inside read.
    const char* expected;
  } cases[] = {
      {"ten levels of eight references each", blow_up,
       [](const SettingsFile& f) { f.get_int("General", "loop_ms"); },
       "test.ini, line 2: key \"loop_ms\" in section [General]: the value, with its %(...)s "
       "references expanded, is longer than 64 KB"},
      {"the same listed as the section's entries", blow_up,
       [](const SettingsFile& f) { f.entries("General"); },
       "test.ini, line 2: key \"loop_ms\" in section [General]: the value, with its %(...)s "
       "references expanded, is longer than 64 KB"},
      {"the same expanding to nothing: a blow-up in time", nested_references("", 8),
       [](const SettingsFile& f) { f.get("General", "loop_ms"); },
       "test.ini, line 2: key \"loop_ms\" in section [General]: the value follows more than "
       "10000 %(...)s references"},
      {"64 KB exactly is read", exactly_64_kb,
       [](const SettingsFile& f) { EXPECT_EQ(f.get("S", "k").size(), 64u * 1024u); }, "no error"},
      {"one byte more is not", exactly_64_kb + "j = %(k)s.\n",
       [](const SettingsFile& f) { f.get("S", "j"); },
       "test.ini, line 4: key \"j\" in section [S]: the value, with its %(...)s references "
       "expanded, is longer than 64 KB"},
      {"many entries naming one long value add up", many_long_entries,
       [](const SettingsFile& f) { f.entries("S"); },
       "test.ini, line 35: key \"e32\" in section [S]: the section's %(...)s references add "
       "more than 64 KB to its values"},
      {"each of them alone is read", many_long_entries,
       [](const SettingsFile& f) { EXPECT_EQ(f.get("S", "e39").size(), 2048u); }, "no error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The section-wide sum is applied when the entries are listed, not by the parser or by a
    // single look-up: the same text parses and gives e39 on its own.
    EXPECT_EQ(settings_error([&] { c.read(parse(c.text)); }), c.expected);
  }
  // Keeps the size stated above true: 10 bytes of header, 17 for loop_ms, 51 for a0 and nine lines
  // of 54 make 564.
  EXPECT_EQ(blow_up.size(), 564u);
}

TEST(SettingsFile, SectionsInFileOrderWithoutDefault) {
  // [B] and [C c] have no entries of their own and are still listed; [DEFAULT] is left out
  // although it has one.
  const auto f = parse("[B]\n[DEFAULT]\nx = 1\n[A]\n[C c]\n");
  EXPECT_EQ(f.sections(), (std::vector<std::string>{"B", "A", "C c"}));
}

TEST(SettingsFile, EntriesIncludeDefaultsFirst) {
  const auto f = parse("[DEFAULT]\nd = 1\nk = 2\n[S]\na = x\nk = 3\nb = %(d)s\n");
  // "k" keeps the place it has in [DEFAULT] but takes the section's value, 3. Keys found only in
  // the section follow in file order, and the reference in "b" is expanded through the default "d"
  // to 1.
  const std::vector<std::pair<std::string, std::string>> expected{
      {"d", "1"}, {"k", "3"}, {"a", "x"}, {"b", "1"}};
  EXPECT_EQ(f.entries("S"), expected);
}

TEST(SettingsFile, KeepCaseModeKeepsKeysApart) {
  const auto f = parse("[S]\nKey = 1\nkey = 2\n", SettingsFile::KeyCase::keep);
  EXPECT_EQ(f.get("S", "Key"), "1");
  EXPECT_EQ(f.get("S", "key"), "2");
  // In this mode the look-up is not folded either, so a third spelling matches neither entry.
  EXPECT_THROW(f.get("S", "KEY"), SettingsError);
}

TEST(SettingsFile, TypedLookups) {
  const auto f = parse(
      "[T]\nneg = -8\nplus = +7\nblank =  12 \nbig = 99999999999\nnum = 0.05\nexp = 1e-5\n"
      "whole = 3\npt = 512, 300\npt3 = 1,2,3\nptbad = 1,x\nword = abc\non1 = ON\non2 = On\n"
      "on3 = on\noff1 = yes\noff2 = true\noff3 = 1\nrel = assets/x.png\nnan = nan\n");
  EXPECT_EQ(f.get_int("T", "neg"), -8);
  EXPECT_EQ(f.get_int("T", "plus"), 7);
  EXPECT_EQ(f.get_int("T", "blank"), 12);
  EXPECT_DOUBLE_EQ(f.get_number("T", "num"), 0.05);
  EXPECT_DOUBLE_EQ(f.get_number("T", "exp"), 1e-5);
  EXPECT_DOUBLE_EQ(f.get_number("T", "whole"), 3.0);
  EXPECT_EQ(f.get_point("T", "pt"), (Point{512, 300}));
  for (const char* key : {"on1", "on2", "on3"}) EXPECT_TRUE(f.get_flag("T", key)) << key;
  // Only "on", in any mix of case, counts as true. Other words are false rather than an error,
  // even "yes", "true" and "1".
  for (const char* key : {"off1", "off2", "off3", "word"})
    EXPECT_FALSE(f.get_flag("T", key)) << key;
  // A relative path is resolved against the current directory, not against the settings file, so
  // the expected value is built at run time.
  EXPECT_EQ(f.get_path("T", "rel"), std::filesystem::current_path() / "assets/x.png");

  // The lambdas hold f by reference and run only in the loop below, while f is still alive.
  // Standard number parsing accepts the word "nan", so get_number has to refuse it on its own
  // account.
  const struct {
    const char* what;
    std::function<void()> lookup;
    const char* message;
  } errors[] = {
      {"word as integer", [&] { f.get_int("T", "word"); },
       "test.ini, line 12: key \"word\" in section [T]: \"abc\" is not an integer"},
      {"number as integer", [&] { f.get_int("T", "num"); },
       "test.ini, line 6: key \"num\" in section [T]: \"0.05\" is not an integer"},
      {"too big", [&] { f.get_int("T", "big"); },
       "test.ini, line 5: key \"big\" in section [T]: \"99999999999\" is out of range"},
      {"word as number", [&] { f.get_number("T", "word"); },
       "test.ini, line 12: key \"word\" in section [T]: \"abc\" is not a number"},
      {"nan as number", [&] { f.get_number("T", "nan"); },
       "test.ini, line 20: key \"nan\" in section [T]: \"nan\" is not a number"},
      {"three integers as point", [&] { f.get_point("T", "pt3"); },
       "test.ini, line 10: key \"pt3\" in section [T]: \"1,2,3\" is not a point (two integers x, "
       "y)"},
      {"bad point", [&] { f.get_point("T", "ptbad"); },
       "test.ini, line 11: key \"ptbad\" in section [T]: \"1,x\" is not a point (two integers x, "
       "y)"},
  };
  for (const auto& e : errors) {
    SCOPED_TRACE(e.what);
    EXPECT_EQ(settings_error(e.lookup), e.message);
  }
}

// Gives each test its own scratch directory, because read_cockpit_pixels takes a path and not a
// text.
class CockpitPixelsTest : public ::testing::Test {
 protected:
  std::filesystem::path write(std::string_view text) {
    const auto path = dir_ / "velodial.ini";
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the path is returned. Opening it also empties the file, which lets one test write
    // several times.
    std::ofstream(path) << text;
    return path;
  }
  // Must stay declared before dir_: members are initialised in order of declaration, and dir_ is
  // taken from this object.
  test::ScratchDir scratch_{"settings"};
  const std::filesystem::path dir_ = scratch_.path();
};

TEST_F(CockpitPixelsTest, ReadsEntriesLaterOnesWin) {
  // The map is keyed by position, not by label: "A" and "d" both name 10, 20, so the later colour
  // 1, 2, 3 replaces 200, 10, 10 and three pixels remain from four entries. A colour may be short
  // or absent, as in "b" with two parts and "c" with none.
  const auto pixels = read_cockpit_pixels(
      write("[General]\nloop_ms = 5\n[Cockpit detection]\nA = 10, 20, 200, 10, 10\nb = 30,40,1,2\n"
            "c = 50,60\nd = 10,20,1,2,3\n"));
  const CockpitPixels expected{{{10, 20}, {1, 2, 3}}, {{30, 40}, {1, 2}}, {{50, 60}, {}}};
  EXPECT_EQ(pixels, expected);
}

TEST_F(CockpitPixelsTest, KeysDifferingOnlyInCaseAreSeparateLabels) {
  // Folding the keys would turn these two labels into a duplicate key error, so the reader has to
  // keep their case. Their positions differ, so both pixels stay.
  const auto pixels = read_cockpit_pixels(
      write("[Cockpit detection]\nRef = 1, 2, 3, 4, 5\nref = 6, 7, 8, 9, 10\n"));
  EXPECT_EQ(pixels.size(), 2u);
}

TEST_F(CockpitPixelsTest, NoSectionGivesEmptyMap) {
  EXPECT_TRUE(read_cockpit_pixels(write("[General]\nloop_ms = 5\n")).empty());
}

TEST_F(CockpitPixelsTest, BadEntriesAreErrors) {
  // At least x and y are needed, so "5" fails where "50,60" is accepted above. Entries from
  // [DEFAULT] count as part of the section: "foo" is reported under [Cockpit detection] but with
  // its own line, 2. Positions start at 0, which makes 1279 the last valid x and 1280 the first
  // one outside.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"[Cockpit detection]\na = 5\n",
       "velodial.ini, line 2: key \"a\" in section [Cockpit detection]: \"5\" is not a reference "
       "pixel (x, y, red, green, blue)"},
      {"[Cockpit detection]\na = 5, x, 1\n",
       "velodial.ini, line 2: key \"a\" in section [Cockpit detection]: \"5, x, 1\" is not a "
       "reference pixel (x, y, red, green, blue)"},
      {"[DEFAULT]\nfoo = bar\n[Cockpit detection]\na = 1, 2, 3, 4, 5\n",
       "velodial.ini, line 2: key \"foo\" in section [Cockpit detection]: \"bar\" is not a "
       "reference pixel (x, y, red, green, blue)"},
      {"[Cockpit detection]\na = 1280, 0, 1, 2, 3\n",
       "velodial.ini, line 2: key \"a\" in section [Cockpit detection]: position 1280, 0 lies "
       "outside the 1280 x 960 frame"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Every row overwrites the same file, so it must be written and read within one pass of the
    // loop.
    EXPECT_EQ(settings_error([&] { read_cockpit_pixels(write(c.text)); }), c.message);
  }
}

}  // namespace
}  // namespace velodial
