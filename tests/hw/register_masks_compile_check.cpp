// Compiled by the tests in CMakeLists.txt beside it: as it stands it compiles; with one of the
// mistakes below switched on it must not.
#include "driver/hw/register_pair.h"

namespace qormini {

void ClearExtendedFeatures(CrtcScope& crtc, SequencerScope& seq) {
  crtc.Update(kCrtc5A, kCrtc5AExtended, 0);
  crtc.Update(kCrtc11, 0, 0x01);  // a plain number stands for bits of any register
  seq.Update(kSeq1C, kSeq1CApertureLowBits, 0x08);
#if defined(MASK_OF_ANOTHER_REGISTER)
  crtc.Update(kCrtc5B, kCrtc5AExtended, 0);
#elif defined(REGISTER_OF_ANOTHER_GROUP)
  crtc.Update(kSeq1C, kSeq1CApertureLowBits, 0);
#endif
}

}  // namespace qormini
