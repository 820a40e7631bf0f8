// `qorsim rates --cpu i386` against `qorsim rates`: the table the image gives must be the one the
// native build gives, byte for byte, as text, JSON and CSV. Every chip the driver knows, 2 MB as
// the command's default, and the module the command uses for the image (it counts
// instructions): some 90,000 machines on the image, a few seconds.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tools/qorsim/asking/rates.h"

namespace qormini::qorsim {
namespace {

std::string Written(const std::vector<RateRange>& ranges, RatesFormat format) {
  std::ostringstream out;
  WriteRates(ranges, format, out);
  return out.str();
}

TEST(I386Rates, EveryChipsTableIsTheNativeOneInEveryFormat) {
  const std::vector<uint8_t> chips = KnownChips();
  ASSERT_GE(chips.size(), 6u);
  const std::vector<RateRange> native = FindRates({chips, 2, NativeModuleFactory()});
  const std::vector<RateRange> image = FindRates({chips, 2, CountingI386ModuleFactory()});
  ASSERT_FALSE(native.empty());
  for (RatesFormat format : {RatesFormat::kText, RatesFormat::kJson, RatesFormat::kCsv}) {
    SCOPED_TRACE("format " + std::to_string(static_cast<int>(format)));
    EXPECT_EQ(Written(image, format), Written(native, format));
  }
}

}  // namespace
}  // namespace qormini::qorsim
