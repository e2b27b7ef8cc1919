// The text of an instance record, and a process's start time as /proc/<pid>/stat writes it.
#include "platform/instance_record.h"

#include <gmock/gmock.h>
#include <unistd.h>

#include "platform/process/process_look.h"

namespace orva {
namespace {

TEST(InstanceRecordText, ReadsBackWhateverTheBundlePathHolds) {
  for (const char* bundle :
       {"/home/u/.local/opt/orva-host", "/home/u/my apps/orva host", "/home/u/다운로드/orva-host",
        "/tmp/line\nbreak/pid 7\nstart 9", "/opt/ends with a blank /"}) {
    // The path may hold line feeds and text that looks like a field. The fourth one ends in "start
    // 9" on a line of its own, yet the start read back must stay 987654321 and that line must stay
    // in the path.
    const InstanceRecord record{4242, 987654321, bundle};
    EXPECT_EQ(InstanceRecord::parse(record.text()), record) << bundle;
  }
}

// Pins the exact text: the round trip above would still pass if text() and parse() changed their
// format together.
TEST(InstanceRecordText, IsThreeLinesWithThePathLast) {
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ((InstanceRecord{12, 34, "/opt/orva-host"}.text()),
            "pid 12\nstart 34\nbundle /opt/orva-host\n");
}

struct BrokenRecordCase {
  const char* name;
  const char* text;
  // GoogleTest finds this by argument lookup and prints the case's name in place of the struct's
  // raw bytes.
  friend void PrintTo(const BrokenRecordCase& c, std::ostream* out) { *out << c.name; }
};

class BrokenInstanceRecord : public testing::TestWithParam<BrokenRecordCase> {};

TEST_P(BrokenInstanceRecord, IsNoRecord) {
  EXPECT_EQ(InstanceRecord::parse(GetParam().text), std::nullopt);
}

// CutShort lacks only the last line feed, so a record whose writing stopped early is refused even
// though its fields look whole. PidTooLarge is past 2147483647, the most a 32-bit pid holds. The
// case names become test names, so they must be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Texts, BrokenInstanceRecord,
    testing::Values(BrokenRecordCase{"Empty", ""},
                    BrokenRecordCase{"PidZero", "pid 0\nstart 5\nbundle /opt/a\n"},
                    BrokenRecordCase{"NegativePid", "pid -5\nstart 5\nbundle /opt/a\n"},
                    BrokenRecordCase{"PidWithText", "pid 12x\nstart 5\nbundle /opt/a\n"},
                    BrokenRecordCase{"PidTooLarge", "pid 99999999999\nstart 5\nbundle /opt/a\n"},
                    BrokenRecordCase{"NoStart", "pid 12\nbundle /opt/a\n"},
                    BrokenRecordCase{"StartNotANumber", "pid 12\nstart soon\nbundle /opt/a\n"},
                    BrokenRecordCase{"OutOfOrder", "start 5\npid 12\nbundle /opt/a\n"},
                    BrokenRecordCase{"RelativeBundle", "pid 12\nstart 5\nbundle opt/a\n"},
                    BrokenRecordCase{"EmptyBundle", "pid 12\nstart 5\nbundle \n"},
                    BrokenRecordCase{"CutShort", "pid 12\nstart 5\nbundle /opt/a"},
                    BrokenRecordCase{"KeyWithoutBlank", "pid12\nstart 5\nbundle /opt/a\n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct StatLineCase {
  const char* name;
  const char* line;
  // None where the line holds no usable start time; the reader must not give 0 or a part of a
  // number instead.
  std::optional<std::uint64_t> ticks;
  friend void PrintTo(const StatLineCase& c, std::ostream* out) { *out << c.name; }
};

class ProcessStartInStat : public testing::TestWithParam<StatLineCase> {};

// In the case with parentheses in the name, the state after the last one is R, and counting on
// from it as field 3 reaches 77. Counting from the first closing parenthesis would give 20, a
// wrong number that still looks valid. The value 4294967296 is 2^32, so ticks cut to 32 bits would
// fail.
TEST_P(ProcessStartInStat, IsField22CountedFromTheLastParenthesis) {
  EXPECT_EQ(ProcessLook::startTicksIn(GetParam().line), GetParam().ticks);
}

// After the name: the state (field 3), fields 4 to 21, then the start time (22) and more.
INSTANTIATE_TEST_SUITE_P(
    Lines, ProcessStartInStat,
    testing::Values(
        StatLineCase{"Plain",
                     "812 (orva-host) S 1 812 812 0 -1 4194560 5 0 0 0 7 3 0 0 20 0 9 0 "
                     "5123 1000 200 18446744073709551615\n",
                     5123},
        StatLineCase{"NameWithBlanksAndParentheses",
                     "812 (a ) S 1 (b) c) R 1 812 812 0 -1 4194560 5 0 0 0 7 3 0 0 20 0 9 0 77 1\n",
                     77},
        StatLineCase{"LastFieldWithoutLineBreak",
                     "9 (x) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 4294967296", 4294967296},
        StatLineCase{"CutBeforeTheStart", "9 (x) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18",
                     std::nullopt},
        StatLineCase{"StartNotANumber", "9 (x) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 -3 0",
                     std::nullopt},
        StatLineCase{"NoParenthesis", "9 x S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 5 0",
                     std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProcessStart, OfThisProcessIsReadableAndOfNoProcessIsNothing) {
  EXPECT_TRUE(ProcessLook::startTicksOf(::getpid()).has_value());
  // The kernel's own link to the running program gives the expected path, wherever the test was
  // built.
  EXPECT_EQ(ProcessLook::startedFrom(::getpid()), std::filesystem::read_symlink("/proc/self/exe"));
  // Neither 0 nor -1 is the id of a process that could be looked up, and both must give nothing
  // rather than throw.
  EXPECT_EQ(ProcessLook::startTicksOf(0), std::nullopt);
  EXPECT_EQ(ProcessLook::startedFrom(-1), std::nullopt);
}

}  // namespace
}  // namespace orva
