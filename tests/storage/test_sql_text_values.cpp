// Dates and amounts as the relational storages keep them in text: what
// reads back, and what is refused rather than misread.
#include <gtest/gtest.h>

#include "src/Common/uDBConnector.h"
#include "src/Platform/uDateUtils.h"
#include "src/Platform/uException.h"
#include "support/TestEnv.h"

namespace {

// Milliseconds are added as a fraction of a day rather than passed to TryEncodeTime, so 123 ms
// adds 123 / 86400000 ≈ 1.42e-6. Each EXPECT_TRUE catches an invalid date or time written in the
// table itself.
TDateTime At(int AYear, int AMonth, int ADay, int AHour = 0, int AMinute = 0, int ASecond = 0, int AMs = 0) {
  TDateTime date, time;
  EXPECT_TRUE(TryEncodeDate(AYear, AMonth, ADay, date));
  EXPECT_TRUE(TryEncodeTime(AHour, AMinute, ASecond, 0, time));
  return TDateTime(date + time + AMs / 86400000.0);
}

TEST(SQLTextValues, DatesReadBackAndMalformedOnesAreRefused) {
  struct TCase {
    const char* Text;
    bool Reads;
    TDateTime Expected;
  };
  // "10:20:30.1235" expects 124 ms, so the fourth digit rounds. Day 0 is 1899-12-30 00:00.
  // Non-breaking and em spaces are trimmed at the ends, but a non-breaking space inside the text
  // is refused. Full-width digits and five-digit years are refused.
  const TCase cases[] = {
      {"2026-12-11 10:20:30.123", true, At(2026, 12, 11, 10, 20, 30, 123)},
      {"2026-12-11", true, At(2026, 12, 11)},
      {" 2026-12-11 ", true, At(2026, 12, 11)},
      {"2026-12-11T01:02", true, At(2026, 12, 11, 1, 2)},
      {"2026-1-2 3:4:5", true, At(2026, 1, 2, 3, 4, 5)},
      {"2026-12-11 10:20:30.1235", true, At(2026, 12, 11, 10, 20, 30, 124)},
      {"1899-12-30 00:00:00", true, TDateTime(0)},
      {"2026-13-01", false, {}},
      {"2026-12-11 10", false, {}},
      {"2026-12-11 10:20:30.", false, {}},
      {"2026-12-11 25:00", false, {}},
      {"2026-12-11x", false, {}},
      {"20260-12-11", false, {}},
      {"２０２６-12-11", false, {}},
      {"\u00a02026-12-11\u2003", true, At(2026, 12, 11)},
      {"2026-12-11\u00a0x", false, {}},
      {"", false, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    // Starting from -1 means a reader that reports success without writing a value fails
    // EXPECT_NEAR.
    TDateTime value(-1);
    EXPECT_EQ(SQLToDateTime(QString::fromUtf8(c.Text), value), c.Reads);
    // A row's bytes read as its text does.
    TDateTime fromBytes(-1);
    // The same text given as UTF-8 bytes must be accepted or refused exactly as the QString form
    // is. SQLUtf8TextValue throws EConvertError for every text that is refused.
    EXPECT_EQ(SQLUtf8ToDateTime(c.Text, fromBytes), c.Reads);
    if (c.Reads)
      EXPECT_EQ(VarToDateTime(SQLUtf8TextValue(c.Text, fkDateTime)), fromBytes);
    else
      EXPECT_THROW(SQLUtf8TextValue(c.Text, fkDateTime), EConvertError);
    if (c.Reads) {
      EXPECT_NEAR(value, c.Expected, 1e-9);
      EXPECT_EQ(fromBytes, value);
      // What is written reads back the same.
      TDateTime again(-1);
      // The text DateTimeToSQL writes must read back to within 1e-9 of a day.
      EXPECT_TRUE(SQLToDateTime(DateTimeToSQL(value), again)) << DateTimeToSQL(value);
      EXPECT_NEAR(again, value, 1e-9);
    }
  }
}

TEST(SQLTextValues, DatesAreWrittenWithMilliseconds) {
  // Every field is zero-padded and the milliseconds always have three digits.
  EXPECT_EQ(DateTimeToSQL(At(2026, 1, 2, 3, 4, 5, 6)), "2026-01-02 03:04:05.006");
  EXPECT_EQ(DateTimeToSQL(At(2000, 12, 31, 23, 59, 59, 999)), "2000-12-31 23:59:59.999");
}

TEST(SQLTextValues, AmountsAreExactToFourPlacesAndOutOfRangeOnesAreRefused) {
  struct TCase {
    const char* Text;
    bool Reads;
    int64_t Scaled;
  };
  // Scaled is the amount times 10000: "12.3456" gives 123456, and " 1.00005 " gives 10000.5, which
  // rounds to 10001. "922337203685477.5807" scales to exactly INT64_MAX, so one more unit at the
  // end is refused. Exponents, a bare sign or point, and a second point are refused.
  const TCase cases[] = {
      {"12.3456", true, 123456},
      {"-0.5", true, -5000},
      {"+7", true, 70000},
      {".25", true, 2500},
      {"3.", true, 30000},
      {" 1.00005 ", true, 10001},
      {"922337203685477.5807", true, INT64_MAX},
      {"-922337203685477.5808", true, INT64_MIN},
      {"922337203685477.5808", false, 0},
      {"922337203685478", false, 0},
      {"1e5", false, 0},
      {"-", false, 0},
      {".", false, 0},
      {"1.2.3", false, 0},
      {"\u00a0-1.5", true, -15000},
      {"1\u00a0000", false, 0},
      {"", false, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    Currency value;
    EXPECT_EQ(SQLToCurrency(QString::fromUtf8(c.Text), value), c.Reads);
    Currency fromBytes;
    EXPECT_EQ(SQLUtf8ToCurrency(c.Text, fromBytes), c.Reads);
    if (c.Reads)
      EXPECT_EQ(VarToCurr(SQLUtf8TextValue(c.Text, fkCurrency)).Scaled(), c.Scaled);
    else
      EXPECT_THROW(SQLUtf8TextValue(c.Text, fkCurrency), EConvertError);
    if (c.Reads) {
      EXPECT_EQ(value.Scaled(), c.Scaled);
      EXPECT_EQ(fromBytes.Scaled(), c.Scaled);
      // What is written reads back the same.
      Currency again;
      // The text CurrencyToSQL writes must read back to the same scaled value, with no loss in the
      // fourth decimal place.
      EXPECT_TRUE(SQLToCurrency(CurrencyToSQL(value), again));
      EXPECT_EQ(again.Scaled(), c.Scaled);
    }
  }
}

}  // namespace
