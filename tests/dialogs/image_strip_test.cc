// The image strip's prepared pictures, pixel by pixel: background where both
// halves of the source carry their key colours, the upper half's pixel
// everywhere else, on the highlight (upper row) and window (lower row)
// colours.
#include "dialogs/image_strip.h"

#include "support/dialog_test_helpers.h"

namespace tarvelle::testing {
namespace {

using namespace platform;
using dialogs::CImageStrip;

// 4 by 4, two cells of 2: (1,0) red over red; (0,1) red over magenta; (2,1)
// blue over red, a blue picture pixel; (3,1) black over black.
const char kStripResources[] = R"(
bitmap 9100 4 4
  row "C9CC"
  row "9CC0"
  row "D9DD"
  row "DD90"
end
)";

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

class ImageStripTest : public ::testing::Test {
 protected:
  ImageStripTest() {
    Status s = ParseResources(kStripResources, "strip", &set_);
    EXPECT_TRUE(s.ok()) << s.ToString();
    use_ = std::make_unique<ScopedResources>(&set_);
  }
  TestPlatform tp_;
  ResourceSet set_;
  std::unique_ptr<ScopedResources> use_;
};

TEST_F(ImageStripTest, PicturesOnBothBackgrounds) {
  CImageStrip strip(9100, 2);
  EXPECT_EQ(strip.cell_height(), 2);
  EXPECT_EQ(strip.cell_width(), 2);
  const COLORREF hi = GetSysColor(COLOR_HIGHLIGHT);
  const COLORREF win = GetSysColor(COLOR_WINDOW);
  const COLORREF upper[2][4] = {{hi, kRed, hi, hi}, {kRed, hi, kBlue, kBlack}};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) {
      COLORREF want = upper[y][x];
      EXPECT_EQ(strip.image()->GetPixel(x, y), want) << "upper row, pixel " << x << "," << y;
      EXPECT_EQ(strip.image()->GetPixel(x, y + 2), want == hi ? win : want)
          << "lower row, pixel " << x << "," << y;
    }
  }
  EXPECT_EQ(strip.RowTop(true), 0);
  EXPECT_EQ(strip.RowTop(false), 2);
}

TEST_F(ImageStripTest, PeopleBitmapHasTwoCellsOfFifteenRows) {
  CImageStrip strip;
  EXPECT_EQ(strip.bitmap_id(), 104u);
  EXPECT_EQ(strip.cell_height(), 15);
  BITMAP bm;
  ASSERT_GT(strip.image()->GetCurrentBitmap()->GetBitmap(&bm), 0);
  EXPECT_EQ(bm.bmWidth, 32);
  EXPECT_EQ(bm.bmHeight, 30);
  // The corner is background in both rows; a head's outline is black.
  EXPECT_EQ(strip.image()->GetPixel(0, 0), GetSysColor(COLOR_HIGHLIGHT));
  EXPECT_EQ(strip.image()->GetPixel(0, 15), GetSysColor(COLOR_WINDOW));
  EXPECT_EQ(strip.image()->GetPixel(6, 1), kBlack);
  EXPECT_EQ(strip.image()->GetPixel(6, 16), kBlack);
}

TEST_F(ImageStripTest, MissingBitmapLeavesAnEmptyStrip) {
  CImageStrip strip(9199, 16);
  EXPECT_EQ(strip.cell_height(), 0);
}

}  // namespace
}  // namespace tarvelle::testing
