// The desk's whole declared configuration, compared with its golden text.
// CORVALIS_UPDATE_GOLDEN=1 rewrites the golden file from what the script
// declares; review the difference before committing it.
#include "CorvalisDesk.h"
#include "support/ConfigurationDump.h"

using DeskConfiguration = TCorvalisDeskTest;

TEST_F(DeskConfiguration, IsDeclaredAsItsGoldenTextSays) {
  ExpectGoldenText(DumpConfiguration(Configuration()), QStringLiteral(APP_GOLDEN_DIR "/corvalis_demo.txt"));
  EXPECT_EQ(Configuration()->_Caption(), "Отчётность для ЦБ РФ");
  EXPECT_EQ(Configuration()->Version(), "0.28");
}
