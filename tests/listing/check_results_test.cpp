// The check's results file: a result's line read back as written, and a
// file that breaks the format taken as none.
#include "listing/check_results.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_machine.h"

namespace {

using listing::CheckFailure;
using listing::CheckResult;

// The line format parts fields by blanks and ends a record at a newline, so the preview is the
// hard field: it carries both bytes, and they must come back unchanged.
TEST(CheckResults, ALineReadsBackAsWrittenEveryByteOfItsPreview) {
  CheckResult answered;
  answered.host = "bbs.example.test";
  answered.port = 2323;
  answered.tried = 1799000000;
  answered.answered = true;
  answered.last_answered = 1799000000;
  answered.attempts = 4;
  answered.successes = 3;
  for (int b = 0; b < 256; ++b) answered.preview += static_cast<char>(b);
  // Text that already looks like an escape: the reader must give back the three characters %20
  // here, not one blank, so the writer has to escape the percent sign too.
  answered.preview += "%20 -";
  CheckResult failed;
  failed.host = "10.1.2.3";
  failed.port = 23;
  failed.tried = 1799000100;
  failed.down_since = 1798000000;
  failed.attempts = 1;
  failed.failure = CheckFailure::not_found;
  CheckResult dash = answered;  // a screen of one '-' is not the field of none
  dash.preview = "-";
  for (const CheckResult& r : {answered, failed, dash}) {
    const std::string line = listing::check_result_line(r);
    ASSERT_EQ(line.back(), '\n');
    // The preview holds byte 10, so the first newline being the last character shows that the one
    // inside was escaped.
    ASSERT_EQ(line.find('\n'), line.size() - 1);
    CheckResult back;
    // The reader takes the line without its newline. `back` is new for each result, so no field
    // can pass by keeping a value from the one before.
    ASSERT_TRUE(listing::read_check_result_line(std::string_view(line).substr(0, line.size() - 1), back, true));
    EXPECT_EQ(back.host, r.host);
    EXPECT_EQ(back.port, r.port);
    EXPECT_EQ(back.tried, r.tried);
    EXPECT_EQ(back.answered, r.answered);
    EXPECT_EQ(back.last_answered, r.last_answered);
    EXPECT_EQ(back.down_since, r.down_since);
    EXPECT_EQ(back.attempts, r.attempts);
    EXPECT_EQ(back.successes, r.successes);
    EXPECT_EQ(back.failure, r.failure);
    EXPECT_EQ(back.preview, r.preview);
  }
}

TEST(CheckResults, AFileThatBreaksTheFormatIsNone) {
  const std::string folder = test::make_temp_dir(false);
  const std::string heading = std::string(listing::check_results_heading) + "\n";
  // The fields in order: host, port, tried, answered, last_answered, down_since, attempts,
  // successes, failure, preview. Here the check at 5 was answered, so last_answered is 5,
  // down_since is 0 and the failure is a dash.
  const std::string good = "127.0.0.2 23 5 1 5 0 1 1 - Hello\n";
  struct Case {
    std::string text;
    bool read;
  };
  const Case cases[] = {
      {heading + good, true},
      {heading, true},
      {good, false},                                              // no heading
      {heading + "127.0.0.2 23 5 1 5 0 1 1 - Hello", false},      // the last line unended
      {heading + "127.0.0.2 0 5 1 5 0 1 1 - -\n", false},         // no port 0
      {heading + "127.0.0.2 23 5 1 5 0 1 1 refused -\n", false},  // answered and failed
      {heading + "127.0.0.2 23 5 0 0 5 1 0 gone -\n", false},     // an unknown reason
      {heading + "127.0.0.2 23 5 1 5 0 1 1 - %4\n", false},       // a cut escape
      {heading + "127.0.0.2 23 5 1 5 0 1 1 - a b\n", false},      // a blank in the preview
      {heading + "127.0.0.2 23 5 1 5 0 1 1 -\n", false},          // no preview field
      {heading + "127.0.0.2 23 x 1 5 0 1 1 - -\n", false},
  };
  for (const Case& c : cases) {
    test::write_file(folder + "/r.chk", c.text);
    listing::CheckResults results;
    EXPECT_EQ(listing::read_check_results(folder + "/r.chk", results), c.read) << c.text;
    // A refused file must leave no entries behind. A heading alone also gives none, but counts as
    // read, so only the return value tells the two apart.
    if (!c.read) {
      EXPECT_TRUE(results.entries.empty());
    }
  }
  // The wanted record comes second, so fetching it again has to find its own line and not just the
  // first one after the heading.
  test::write_file(folder + "/r.chk", heading + "127.0.0.9 23 1 0 0 1 1 0 refused -\n" + good);
  listing::CheckResults results;
  ASSERT_TRUE(listing::read_check_results(folder + "/r.chk", results));
  ASSERT_EQ(results.entries.size(), 2U);
  const listing::CheckEntry& entry = results.entries.at(listing::check_key("127.0.0.2", 23));
  // Reading the whole file only notes that a preview exists and leaves its text out. The text
  // comes from the file again through read_check_result_at, so the file must still be there.
  EXPECT_TRUE(entry.has_preview);
  EXPECT_TRUE(entry.result.preview.empty());
  CheckResult whole;
  ASSERT_TRUE(listing::read_check_result_at(folder + "/r.chk", entry, whole));
  EXPECT_EQ(whole.preview, "Hello");
}

}  // namespace
